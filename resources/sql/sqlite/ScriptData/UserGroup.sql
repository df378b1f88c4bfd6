-- Operator groups.
CREATE TABLE UserGroup (
    Id        INTEGER PRIMARY KEY,
    UserGroup VARCHAR(200) COLLATE NOCASE NOT NULL UNIQUE,
    StrMemo   TEXT
)
