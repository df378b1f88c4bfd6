-- Checkout policy, one row. The times are times of day.
CREATE TABLE djjzshezhi (
    id                   INTEGER PRIMARY KEY,
    Morning_reg_time     TEXT,
    Morning_day          REAL DEFAULT 1,
    Jiesuan_time1        TEXT,
    Add_day1             REAL DEFAULT 0.5,
    Jiesuan_time2        TEXT,
    Add_day2             REAL DEFAULT 1,
    BDanRiJieZhangAdd    INTEGER DEFAULT 1,
    FangTaiAfterJieZhang INTEGER DEFAULT 0,
    BLockPhoneAfterLeave INTEGER DEFAULT 1,
    MoneyAccuracyType    INTEGER DEFAULT 0,
    BGuoLvJuXiang        INTEGER DEFAULT 0
)
