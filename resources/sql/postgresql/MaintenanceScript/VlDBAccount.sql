-- Account sets of the server, kept in its maintenance database. Names compare without case.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE vldbaccount (
    id           serial PRIMARY KEY,
    accountid    integer NOT NULL UNIQUE,
    accountname  citext,
    databasename citext NOT NULL UNIQUE,
    createtime   timestamp(0),
    strmemo      text
)
