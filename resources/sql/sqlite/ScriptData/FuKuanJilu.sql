-- Payments of guests.
CREATE TABLE FuKuanJilu (
    Id          INTEGER PRIMARY KEY,
    djlsh       INTEGER DEFAULT 0,
    RoomNum     VARCHAR(50),
    LvKeName    VARCHAR(100),
    JDDX        VARCHAR(100),
    FuKuanTime  TEXT,
    FuKuanStyle VARCHAR(100),
    FuKuanMoney REAL DEFAULT 0,
    FuKuanRen   VARCHAR(100),
    DengJiTime  TEXT,
    CaoZuoYuan  VARCHAR(100),
    TuanduiId   INTEGER DEFAULT 0
)
