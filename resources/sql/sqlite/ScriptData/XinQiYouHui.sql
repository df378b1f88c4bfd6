-- Weekday coefficients (0 Sunday).
CREATE TABLE XinQiYouHui (
    id       INTEGER PRIMARY KEY,
    AreaCode VARCHAR(100) NOT NULL,
    Week     INTEGER,
    QSSJ     VARCHAR(8),
    ZZSJ     VARCHAR(8),
    XiShu    REAL DEFAULT 1
)
