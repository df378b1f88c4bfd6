-- Deposits of a registration or a group.
CREATE TABLE yajinjilu (
    id         serial PRIMARY KEY,
    djlsh      integer DEFAULT 0,
    tuandui_id integer DEFAULT 0,
    roomnum    varchar(50),
    jddx       varchar(100),
    lvkename   varchar(100),
    yajin      numeric(19,4) DEFAULT 0,
    styleid    integer,
    stylename  varchar(100),
    regtime    timestamp(0),
    caozuoyuan varchar(100)
)
go
CREATE INDEX ix_yajinjilu_djlsh ON yajinjilu (djlsh)
go
CREATE INDEX ix_yajinjilu_tuandui ON yajinjilu (tuandui_id)
