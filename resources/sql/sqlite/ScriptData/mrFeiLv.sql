-- Default areas. The first three rows by id are international, domestic and local calls.
CREATE TABLE mrFeiLv (
    id        INTEGER PRIMARY KEY,
    AreaCode  VARCHAR(100) COLLATE NOCASE,
    AreaName  VARCHAR(100),
    strDaiMa  VARCHAR(50) COLLATE NOCASE,
    strDaiMa2 VARCHAR(50) COLLATE NOCASE,
    Delay     INTEGER DEFAULT 0
)
