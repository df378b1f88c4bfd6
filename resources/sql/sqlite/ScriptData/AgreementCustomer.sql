-- Members and agreement customers.
CREATE TABLE AgreementCustomer (
    Id            INTEGER PRIMARY KEY,
    AgreementCode VARCHAR(50) COLLATE NOCASE NOT NULL UNIQUE,
    JDDX          VARCHAR(100),
    SalesMan      VARCHAR(100),
    jddxPhone     VARCHAR(100),
    jddxEmail     VARCHAR(100),
    lxDanWei      VARCHAR(200),
    lxRen         VARCHAR(100),
    lxPhone       VARCHAR(100),
    lxEmail       VARCHAR(100),
    JieDaiRen     VARCHAR(100),
    jzDanWei      VARCHAR(200),
    jzFuZeRen     VARCHAR(100),
    Address       VARCHAR(200),
    strMemo       TEXT
)
