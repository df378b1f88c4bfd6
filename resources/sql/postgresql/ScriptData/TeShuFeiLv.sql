-- Local-network rate areas.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE teshufeilv (
    id        serial PRIMARY KEY,
    areacode  citext,
    areaname  varchar(100),
    strdaima  citext,
    strdaima2 citext,
    delay     integer DEFAULT 0
)
