-- Operator groups.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE usergroup (
    id        serial PRIMARY KEY,
    usergroup citext NOT NULL UNIQUE,
    strmemo   text
)
