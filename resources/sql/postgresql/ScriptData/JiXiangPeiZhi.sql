-- Extensions (phone users) with their monthly rule.
CREATE TABLE jixiangpeizhi (
    id               serial PRIMARY KEY,
    jxhao            integer DEFAULT 0,
    kahao            integer DEFAULT 0,
    lnum             integer DEFAULT 0,
    phonenum         varchar(50) NOT NULL,
    username         varchar(100),
    dept             varchar(100),
    agreenum         varchar(100),
    beaddfee         smallint DEFAULT 1,
    portnum          integer DEFAULT 0,
    jfstyle          integer DEFAULT 0,
    callright        integer DEFAULT 0,
    strktstate       varchar(200),
    waketime         timestamp(0),
    blockphone       smallint DEFAULT 0,
    bfreedisturb     smallint DEFAULT 0,
    byingyeting      smallint DEFAULT 0,
    bcontinuedial    smallint DEFAULT 1,
    yytprintstyle    integer DEFAULT 0,
    linetype         integer DEFAULT 0,
    pickphonedelay   integer DEFAULT 0,
    ringdetect       integer DEFAULT 0,
    delay            integer DEFAULT 0,
    strxianxu        varchar(100),
    taxkind          integer DEFAULT 0,
    yuezujin         numeric(19,4) DEFAULT 0,
    yuebuzhu         numeric(19,4) DEFAULT 0,
    yajin            numeric(19,4) DEFAULT 0,
    byajincontrol    smallint DEFAULT 0,
    bleftbuzhutozero smallint DEFAULT 0,
    bguolvjuxiang    smallint DEFAULT 0,
    bshihua          smallint DEFAULT 1,
    bautoyuetongji   smallint DEFAULT 0,
    ri               integer DEFAULT 21,
    initdatetime     timestamp(0) DEFAULT LOCALTIMESTAMP(0)
)
go
CREATE INDEX ix_jixiangpeizhi_phonenum ON jixiangpeizhi (phonenum)
go
CREATE INDEX ix_jixiangpeizhi_line ON jixiangpeizhi (jxhao, kahao, lnum)
