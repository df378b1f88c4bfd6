-- Check-in register, one row per occupied room. djlsh is the registration serial number, shared with LvKeJieZhangJiLu.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE ruzhudengji (
    id                serial PRIMARY KEY,
    djlsh             integer NOT NULL UNIQUE,
    tuandui_id        integer DEFAULT 0,
    jddx              varchar(100),
    agreementcode     citext,
    salesman          varchar(100),
    ydnumber          integer DEFAULT 0,
    roomnum           varchar(50),
    kfdengji          varchar(100),
    djtime            timestamp(0),
    leavedate         timestamp(0),
    jztime            timestamp(0),
    rentstyle         integer DEFAULT 0,
    byajincontrol     smallint DEFAULT 0,
    dialright         integer DEFAULT 0,
    dialrightbeforebar integer DEFAULT -1,
    jzdanwei          varchar(200),
    jzstyle           varchar(100),
    djyuan            varchar(100),
    jzyuan            varchar(100),
    stdfangjia        numeric(19,4) DEFAULT 0,
    fangjia           numeric(19,4) DEFAULT 0,
    zsrenshu          integer DEFAULT 1,
    zsdays            double precision DEFAULT 0,
    zsfei             numeric(19,4) DEFAULT 0,
    dhfei             numeric(19,4) DEFAULT 0,
    hfcishu           integer DEFAULT 0,
    hffei             numeric(19,4) DEFAULT 0,
    qtfei             numeric(19,4) DEFAULT 0,
    jzmoney           numeric(19,4) DEFAULT 0,
    yajin             numeric(19,4) DEFAULT 0,
    leftyajin         numeric(19,4) DEFAULT 0,
    yingbu            numeric(19,4) DEFAULT 0,
    drxiaofei         numeric(19,4) DEFAULT 0,
    drzsfei           numeric(19,4) DEFAULT 0,
    drdhfei           numeric(19,4) DEFAULT 0,
    drhffei           numeric(19,4) DEFAULT 0,
    drqtfei           numeric(19,4) DEFAULT 0,
    hourlimit         integer DEFAULT 5,
    sdhour            integer DEFAULT 3,
    sdprice           numeric(19,4) DEFAULT 0,
    priceperhour      numeric(19,4) DEFAULT 0,
    guestkind         integer DEFAULT 0,
    gueststate        integer DEFAULT 0,
    levelofguest      varchar(100),
    lvkename          varchar(100),
    sex               varchar(10),
    nation            varchar(50),
    birthday          varchar(50),
    gnaddress         varchar(200),
    zjmingcheng       varchar(100),
    zjnumber          varchar(100),
    zjdept            varchar(100),
    zjperiod          varchar(100),
    age               integer DEFAULT 0,
    nativeplace       varchar(100),
    education         varchar(100),
    occupation        varchar(100),
    fromwhere         varchar(200),
    towhere           varchar(200),
    objectofstay      varchar(200),
    rjshijian         varchar(100),
    rjdidian          varchar(100),
    nationality       varchar(100),
    visatypeandperiod varchar(200),
    residencepermit   varchar(200),
    address           varchar(200),
    strmemo           text
)
go
CREATE INDEX ix_ruzhudengji_roomnum ON ruzhudengji (roomnum)
go
CREATE INDEX ix_ruzhudengji_tuandui ON ruzhudengji (tuandui_id)
