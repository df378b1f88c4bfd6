-- Date coefficients.
CREATE TABLE RiQiYouHui (
    id       INTEGER PRIMARY KEY,
    AreaCode VARCHAR(100) NOT NULL,
    Yue      INTEGER,
    Ri       INTEGER,
    QSSJ     VARCHAR(8),
    ZZSJ     VARCHAR(8),
    XiShu    REAL DEFAULT 1
)
