-- Settled groups (layout of TuanDuiHuiYiDengJi).
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE tuanduihuiyijiezhangjilu (
    id            serial PRIMARY KEY,
    tuandui_id    integer NOT NULL,
    agreementcode citext,
    salesman      varchar(100),
    jddx          varchar(100),
    djtime        timestamp(0),
    ydnumber      integer DEFAULT 0,
    jddxphone     varchar(100),
    jddxemail     varchar(100),
    lxdanwei      varchar(200),
    lxren         varchar(100),
    lxphone       varchar(100),
    lxemail       varchar(100),
    leavedate     timestamp(0),
    renshu        integer DEFAULT 0,
    zsstandard    varchar(200),
    strmemo       text,
    fromwhere     varchar(200),
    towhere       varchar(200),
    zsfei         numeric(19,4) DEFAULT 0,
    dhfei         numeric(19,4) DEFAULT 0,
    qtfei         numeric(19,4) DEFAULT 0,
    hffei         numeric(19,4) DEFAULT 0,
    yajin         numeric(19,4) DEFAULT 0,
    agreereward   numeric(19,4) DEFAULT 0,
    jzmoney       numeric(19,4) DEFAULT 0,
    yingbu        numeric(19,4) DEFAULT 0,
    jiedairen     varchar(100),
    jzdanwei      varchar(200),
    jzstyle       varchar(100),
    jzfuzeren     varchar(100)
)
go
CREATE INDEX ix_tuanduihuiyijiezhangjilu_id ON tuanduihuiyijiezhangjilu (tuandui_id)
