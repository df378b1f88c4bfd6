-- Other charges of a registration.
CREATE TABLE qitashoufei (
    id          serial PRIMARY KEY,
    djlsh       integer DEFAULT 0,
    roomnum     varchar(50),
    tuandui_id  integer DEFAULT 0,
    jddx        varchar(100),
    lvkename    varchar(100),
    kindid      integer,
    warekind    varchar(100),
    wareid      integer,
    warecode    varchar(100),
    xfmingcheng varchar(100),
    unitname    varchar(20),
    unitprice   numeric(19,4) DEFAULT 0,
    unitcost    numeric(19,4) DEFAULT 0,
    taxrate     double precision DEFAULT 0,
    unitcount   integer DEFAULT 0,
    strmemo     text,
    xfdate      timestamp(0),
    regtime     timestamp(0),
    xfmoney     numeric(19,4) DEFAULT 0,
    djyuan      varchar(100),
    remoteip    varchar(50)
)
go
CREATE INDEX ix_qitashoufei_djlsh ON qitashoufei (djlsh)
