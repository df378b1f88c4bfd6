-- Operators. Names compare without case, the password is the stored hash form.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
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
