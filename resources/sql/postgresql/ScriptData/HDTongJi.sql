-- Base of the charge statistics result tables, one row per key.
CREATE TABLE hdtongji (
    id          serial PRIMARY KEY,
    phonenum    varchar(50),
    username    varchar(100),
    dept        varchar(100),
    account     varchar(100),
    accountuser varchar(100),
    agreenum    varchar(100),
    qssj        timestamp(0),
    zzsj        timestamp(0),
    gjcs        integer DEFAULT 0,
    gncs        integer DEFAULT 0,
    bdcs        integer DEFAULT 0,
    ipcs        integer DEFAULT 0,
    ptcs        integer DEFAULT 0,
    gjmoney     numeric(19,4) DEFAULT 0,
    gnmoney     numeric(19,4) DEFAULT 0,
    bdmoney     numeric(19,4) DEFAULT 0,
    ipmoney     numeric(19,4) DEFAULT 0,
    ptmoney     numeric(19,4) DEFAULT 0,
    summoney    numeric(19,4) DEFAULT 0
)
