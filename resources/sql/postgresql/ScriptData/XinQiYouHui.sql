-- Weekday coefficients (0 Sunday).
CREATE TABLE xinqiyouhui (
    id       serial PRIMARY KEY,
    areacode varchar(100) NOT NULL,
    week     integer,
    qssj     varchar(8),
    zzsj     varchar(8),
    xishu    numeric(18,3) DEFAULT 1
)
