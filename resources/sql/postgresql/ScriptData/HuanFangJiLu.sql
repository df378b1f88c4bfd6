-- Room changes. RegNumber is the registration serial number.
CREATE TABLE huanfangjilu (
    id           serial PRIMARY KEY,
    regnumber    integer,
    tuandui_id   integer DEFAULT 0,
    oldroom      varchar(50),
    oldrentstyle integer DEFAULT 0,
    oldregtime   timestamp(0),
    oldfangjia   numeric(19,4) DEFAULT 0,
    zhusuts      double precision DEFAULT 0,
    zhusufei     numeric(19,4) DEFAULT 0,
    dianhuafei   numeric(19,4) DEFAULT 0,
    huanfangfei  numeric(19,4) DEFAULT 0,
    newroom      varchar(50),
    newregtime   timestamp(0),
    huanfangmemo text,
    caozuoyuan   varchar(100)
)
go
CREATE INDEX ix_huanfangjilu_regnumber ON huanfangjilu (regnumber)
