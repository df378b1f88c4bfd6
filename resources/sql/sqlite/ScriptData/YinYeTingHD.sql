-- Business-hall records. LSH (max + 1) is unique so that a duplicate fails and is retried. Also the base of the business-hall statistics tables.
CREATE TABLE YinYeTingHD (
    id            INTEGER PRIMARY KEY,
    LSH           INTEGER NOT NULL UNIQUE,
    CZY           VARCHAR(100),
    PhoneNum      VARCHAR(50),
    UserName      VARCHAR(100),
    callNum       VARCHAR(60),
    callPlace     VARCHAR(100),
    startDateTime TEXT,
    Duration      VARCHAR(20),
    coefficient   VARCHAR(10),
    callMoney     REAL DEFAULT 0
)
