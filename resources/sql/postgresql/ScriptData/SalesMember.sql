-- Sales staff.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE salesmember (
    id         serial PRIMARY KEY,
    salesman   citext NOT NULL UNIQUE,
    department varchar(100),
    strmemo    text
)
