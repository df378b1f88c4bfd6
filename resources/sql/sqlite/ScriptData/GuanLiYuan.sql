-- Administrators. The program writes the built-in row from its setting.
CREATE TABLE GuanLiYuan (
    Id          INTEGER PRIMARY KEY,
    strName     VARCHAR(200) COLLATE NOCASE NOT NULL UNIQUE,
    strPassword VARCHAR(200),
    bEncoded    INTEGER DEFAULT 1
)
