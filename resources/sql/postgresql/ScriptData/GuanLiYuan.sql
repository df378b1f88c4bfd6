-- Administrators. The program writes the built-in row from its setting.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE guanliyuan (
    id          serial PRIMARY KEY,
    strname     citext NOT NULL UNIQUE,
    strpassword varchar(200),
    bencoded    smallint DEFAULT 1
)
