-- Administrators. The program writes the built-in row from its setting.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE guanliyuan (
    id          serial PRIMARY KEY,
    strname     citext NOT NULL UNIQUE,
    strpassword varchar(200),
    bencoded    smallint DEFAULT 1
)
