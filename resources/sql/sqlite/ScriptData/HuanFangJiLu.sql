-- Room changes. RegNumber is the registration serial number.
CREATE TABLE HuanFangJiLu (
    Id           INTEGER PRIMARY KEY,
    RegNumber    INTEGER,
    Tuandui_id   INTEGER DEFAULT 0,
    OldRoom      VARCHAR(50),
    OldRentStyle INTEGER DEFAULT 0,
    OldRegTime   TEXT,
    OldFangJia   REAL DEFAULT 0,
    ZhuSuTS      REAL DEFAULT 0,
    ZhuSuFei     REAL DEFAULT 0,
    DianHuaFei   REAL DEFAULT 0,
    HuanFangFei  REAL DEFAULT 0,
    NewRoom      VARCHAR(50),
    NewRegTime   TEXT,
    HuanFangMemo TEXT,
    CaoZuoYuan   VARCHAR(100)
)
go
CREATE INDEX ix_huanfangjilu_regnumber ON HuanFangJiLu (RegNumber)
