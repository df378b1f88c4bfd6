-- Departments.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE bumenshezhi (
    id        serial PRIMARY KEY,
    bumenname citext NOT NULL UNIQUE
)
