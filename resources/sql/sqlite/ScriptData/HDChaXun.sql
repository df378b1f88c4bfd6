-- Base of the call-record query result tables (same columns as the call tables), with the index of
-- their default order: the first page of a large result is read without sorting every row.
CREATE TABLE HDChaXun (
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
);
CREATE INDEX HDChaXun_order ON HDChaXun (startDateTime, id)
