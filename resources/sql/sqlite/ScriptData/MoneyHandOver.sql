-- Cash hand-over between shifts.
CREATE TABLE MoneyHandOver (
    Id             INTEGER PRIMARY KEY,
    HandOverMoney  REAL DEFAULT 0,
    MoneyKind      VARCHAR(50),
    HandOverPerson VARCHAR(100),
    HandOverTime   TEXT,
    TakeOverPerson VARCHAR(100),
    strMemo        TEXT
)
