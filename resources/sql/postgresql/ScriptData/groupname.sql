-- Statistics groups.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE groupname (
    id        serial PRIMARY KEY,
    groupname citext NOT NULL UNIQUE
)
