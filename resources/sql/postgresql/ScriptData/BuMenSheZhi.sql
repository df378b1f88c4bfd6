-- Departments.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE bumenshezhi (
    id        serial PRIMARY KEY,
    bumenname citext NOT NULL UNIQUE
)
