-- Domestic rate areas.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE gnfeilv (
    id        serial PRIMARY KEY,
    areacode  citext,
    areaname  varchar(100),
    strdaima  citext,
    strdaima2 citext,
    delay     integer DEFAULT 0
)
