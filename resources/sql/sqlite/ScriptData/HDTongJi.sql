-- Base of the charge statistics result tables, one row per key.
CREATE TABLE HDTongJi (
    id          INTEGER PRIMARY KEY,
    PhoneNum    VARCHAR(50),
    UserName    VARCHAR(100),
    Dept        VARCHAR(100),
    Account     VARCHAR(100),
    AccountUser VARCHAR(100),
    AgreeNum    VARCHAR(100),
    QSSJ        TEXT,
    ZZSJ        TEXT,
    gjCS        INTEGER DEFAULT 0,
    gnCS        INTEGER DEFAULT 0,
    bdCS        INTEGER DEFAULT 0,
    ipCS        INTEGER DEFAULT 0,
    ptCS        INTEGER DEFAULT 0,
    gjMoney     REAL DEFAULT 0,
    gnMoney     REAL DEFAULT 0,
    bdMoney     REAL DEFAULT 0,
    ipMoney     REAL DEFAULT 0,
    ptMoney     REAL DEFAULT 0,
    sumMoney    REAL DEFAULT 0
)
