-- Other charges of a registration.
CREATE TABLE QiTaShouFei (
    Id          INTEGER PRIMARY KEY,
    djlsh       INTEGER DEFAULT 0,
    RoomNum     VARCHAR(50),
    Tuandui_id  INTEGER DEFAULT 0,
    JDDX        VARCHAR(100),
    LvKeName    VARCHAR(100),
    KindId      INTEGER,
    WareKind    VARCHAR(100),
    WareId      INTEGER,
    WareCode    VARCHAR(100),
    xfMingCheng VARCHAR(100),
    UnitName    VARCHAR(20),
    UnitPrice   REAL DEFAULT 0,
    UnitCost    REAL DEFAULT 0,
    TaxRate     REAL DEFAULT 0,
    UnitCount   INTEGER DEFAULT 0,
    strMemo     TEXT,
    xfDate      TEXT,
    RegTime     TEXT,
    xfMoney     REAL DEFAULT 0,
    djYuan      VARCHAR(100),
    RemoteIp    VARCHAR(50)
)
go
CREATE INDEX ix_qitashoufei_djlsh ON QiTaShouFei (djlsh)
