-- Call records, IP calls. One statement only, since the script also serves as a temporary-table base.
CREATE TABLE IPhd (
    id            INTEGER PRIMARY KEY,
    PhoneNum      VARCHAR(50),
    UserName      VARCHAR(100),
    callNum       VARCHAR(60),
    callPlace     VARCHAR(100),
    Dept          VARCHAR(100),
    Trk           VARCHAR(20),
    AgreeNum      VARCHAR(100),
    BAccount      INTEGER DEFAULT 0,
    Account       VARCHAR(100),
    AccountUser   VARCHAR(100),
    startDateTime TEXT,
    Duration      VARCHAR(20),
    coefficient   VARCHAR(10),
    callMoney     REAL DEFAULT 0
)
