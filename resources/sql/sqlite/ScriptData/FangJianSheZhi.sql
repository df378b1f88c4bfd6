-- Rooms with their state 0 to 5.
CREATE TABLE FangJianSheZhi (
    Id           INTEGER PRIMARY KEY,
    RoomNum      VARCHAR(50) COLLATE NOCASE NOT NULL UNIQUE,
    RoomState    INTEGER NOT NULL DEFAULT 0,
    kfDengJi     VARCHAR(100) DEFAULT '标准间',
    RoomPrice    REAL DEFAULT 0,
    BedCnt       INTEGER DEFAULT 2,
    HourLimit    INTEGER DEFAULT 5,
    sdHour       INTEGER DEFAULT 3,
    sdPrice      REAL DEFAULT 50,
    PricePerHour REAL DEFAULT 15,
    CurLeaveDate TEXT,
    ydArriveDate TEXT
)
