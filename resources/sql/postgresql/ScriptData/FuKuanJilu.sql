-- Payments of guests.
CREATE TABLE fukuanjilu (
    id          serial PRIMARY KEY,
    djlsh       integer DEFAULT 0,
    roomnum     varchar(50),
    lvkename    varchar(100),
    jddx        varchar(100),
    fukuantime  timestamp(0),
    fukuanstyle varchar(100),
    fukuanmoney numeric(19,4) DEFAULT 0,
    fukuanren   varchar(100),
    dengjitime  timestamp(0),
    caozuoyuan  varchar(100),
    tuanduiid   integer DEFAULT 0
)
