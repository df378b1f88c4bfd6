-- Time-band coefficients, the times as texts of hours, minutes and seconds.
CREATE TABLE SjdYouHui (
    id       INTEGER PRIMARY KEY,
    AreaCode VARCHAR(100) NOT NULL,
    QSSJ     VARCHAR(8),
    ZZSJ     VARCHAR(8),
    XiShu    REAL DEFAULT 1
)
