-- Statistics groups.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE groupname (
    id        serial PRIMARY KEY,
    groupname citext NOT NULL UNIQUE
)
