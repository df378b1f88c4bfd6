-- Rate codes with the first segment, the following units and the surcharges (percent).
CREATE TABLE FeiLvDaiMa (
    Id        INTEGER PRIMARY KEY,
    strDaiMa  VARCHAR(50) COLLATE NOCASE NOT NULL UNIQUE,
    sdSeconds INTEGER DEFAULT 0,
    sdJCMS    INTEGER DEFAULT 60,
    sdFeiLv   REAL DEFAULT 0,
    JCMS      INTEGER DEFAULT 60,
    FeiLv     REAL DEFAULT 0,
    hdFJ      REAL DEFAULT 0,
    fwFJ      REAL DEFAULT 0,
    qtFJ      REAL DEFAULT 0
)
