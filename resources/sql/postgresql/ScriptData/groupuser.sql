-- Members of a statistics group.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE groupuser (
    id        serial PRIMARY KEY,
    groupname citext,
    phonenum  varchar(50),
    username  varchar(100)
)
go
CREATE INDEX ix_groupuser_groupname ON groupuser (groupname)
