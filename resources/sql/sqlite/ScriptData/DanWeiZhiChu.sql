-- Expenses. djNum (max + 1) is unique so that a duplicate fails and is retried.
CREATE TABLE DanWeiZhiChu (
    Id          INTEGER PRIMARY KEY,
    djNum       INTEGER NOT NULL UNIQUE,
    BuMenName   VARCHAR(100),
    Invoicekind VARCHAR(100),
    InvoiceNum  VARCHAR(100),
    PayItemName VARCHAR(100),
    PayTime     TEXT,
    PayOutMoney REAL DEFAULT 0,
    Company     VARCHAR(200),
    Payee       VARCHAR(100),
    ExecuteBy   VARCHAR(100),
    PermitBy    VARCHAR(100),
    djTime      TEXT,
    djYuan      VARCHAR(100),
    StrMemo     TEXT
)
