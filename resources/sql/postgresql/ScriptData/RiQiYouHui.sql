-- Date coefficients.
CREATE TABLE riqiyouhui (
    id       serial PRIMARY KEY,
    areacode varchar(100) NOT NULL,
    yue      integer,
    ri       integer,
    qssj     varchar(8),
    zzsj     varchar(8),
    xishu    numeric(18,3) DEFAULT 1
)
