-- Default areas. The first three rows by id are international, domestic and local calls.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE mrfeilv (
    id        serial PRIMARY KEY,
    areacode  citext,
    areaname  varchar(100),
    strdaima  citext,
    strdaima2 citext,
    delay     integer DEFAULT 0
)
