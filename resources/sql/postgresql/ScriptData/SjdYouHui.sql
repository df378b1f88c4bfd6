-- Time-band coefficients, the times as texts of hours, minutes and seconds.
CREATE TABLE sjdyouhui (
    id       serial PRIMARY KEY,
    areacode varchar(100) NOT NULL,
    qssj     varchar(8),
    zzsj     varchar(8),
    xishu    numeric(18,3) DEFAULT 1
)
