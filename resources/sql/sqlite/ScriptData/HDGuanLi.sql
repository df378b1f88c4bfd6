-- Base of the call-record manager's list tables: the listed columns of every call table, the call
-- table's own id and type, and a key of the list's own, with the index of the list's order.
CREATE TABLE HDGuanLi (
    id            INTEGER,
    PhoneNum      VARCHAR(50),
    Account       VARCHAR(100),
    UserName      VARCHAR(100),
    Dept          VARCHAR(100),
    AgreeNum      VARCHAR(100),
    Trk           VARCHAR(20),
    callNum       VARCHAR(60),
    callPlace     VARCHAR(100),
    startDateTime TEXT,
    Duration      VARCHAR(20),
    coefficient   VARCHAR(10),
    callMoney     REAL DEFAULT 0,
    hdType        INTEGER,
    ListKey       INTEGER PRIMARY KEY
);
CREATE INDEX HDGuanLi_order ON HDGuanLi (startDateTime, ListKey)
