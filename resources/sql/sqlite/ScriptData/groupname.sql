-- Statistics groups.
CREATE TABLE groupname (
    id        INTEGER PRIMARY KEY,
    groupname VARCHAR(100) COLLATE NOCASE NOT NULL UNIQUE
)
