-- Members of a statistics group.
CREATE TABLE groupuser (
    id        INTEGER PRIMARY KEY,
    groupname VARCHAR(100) COLLATE NOCASE,
    PhoneNum  VARCHAR(50),
    UserName  VARCHAR(100)
)
go
CREATE INDEX ix_groupuser_groupname ON groupuser (groupname)
