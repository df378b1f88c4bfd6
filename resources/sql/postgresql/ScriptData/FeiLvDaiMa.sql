-- Rate codes with the first segment, the following units and the surcharges (percent).
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE feilvdaima (
    id        serial PRIMARY KEY,
    strdaima  citext NOT NULL UNIQUE,
    sdseconds integer DEFAULT 0,
    sdjcms    integer DEFAULT 60,
    sdfeilv   numeric(19,4) DEFAULT 0,
    jcms      integer DEFAULT 60,
    feilv     numeric(19,4) DEFAULT 0,
    hdfj      numeric(19,4) DEFAULT 0,
    fwfj      double precision DEFAULT 0,
    qtfj      double precision DEFAULT 0
)
