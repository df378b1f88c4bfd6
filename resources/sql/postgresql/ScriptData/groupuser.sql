-- Members of a statistics group.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE groupuser (
    id        serial PRIMARY KEY,
    groupname citext,
    phonenum  varchar(50),
    username  varchar(100)
)
go
CREATE INDEX ix_groupuser_groupname ON groupuser (groupname)
