-- Deposits paid for extensions.
CREATE TABLE PhoneYaJinJiLu (
    id       INTEGER PRIMARY KEY,
    PhoneNum VARCHAR(50),
    UserName VARCHAR(100),
    YaJin    REAL DEFAULT 0,
    PayStyle VARCHAR(50),
    djYuan   VARCHAR(100),
    djTime   TEXT
)
go
CREATE INDEX ix_phoneyajinjilu_phonenum ON PhoneYaJinJiLu (PhoneNum)
