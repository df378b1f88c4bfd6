-- Sales staff.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE salesmember (
    id         serial PRIMARY KEY,
    salesman   citext NOT NULL UNIQUE,
    department varchar(100),
    strmemo    text
)
