-- Operators. Names compare without case, the password is the stored hash form.
CREATE TABLE Users (
    Id          INTEGER PRIMARY KEY,
    strName     VARCHAR(200) COLLATE NOCASE NOT NULL UNIQUE,
    Dept        VARCHAR(20),
    OperatorId  VARCHAR(20) COLLATE NOCASE,
    strPassword VARCHAR(200),
    UserGroup   VARCHAR(200) COLLATE NOCASE,
    isAdmin     INTEGER DEFAULT 0,
    bEncoded    INTEGER DEFAULT 1
)
