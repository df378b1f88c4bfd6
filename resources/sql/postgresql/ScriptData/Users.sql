-- Operators. Names compare without case, the password is the stored hash form.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE users (
    id          serial PRIMARY KEY,
    strname     citext NOT NULL UNIQUE,
    dept        varchar(20),
    operatorid  citext,
    strpassword varchar(200),
    usergroup   citext,
    isadmin     smallint DEFAULT 0,
    bencoded    smallint DEFAULT 1
)
