-- Base of the call-record query result tables (same columns as the call tables), with the index of
-- their default order: the first page of a large result is read without sorting every row.
CREATE TABLE hdchaxun (
    id            bigserial PRIMARY KEY,
    phonenum      varchar(50),
    username      varchar(100),
    callnum       varchar(60),
    callplace     varchar(100),
    dept          varchar(100),
    trk           varchar(20),
    agreenum      varchar(100),
    baccount      smallint DEFAULT 0,
    account       varchar(100),
    accountuser   varchar(100),
    startdatetime timestamp(0),
    duration      varchar(20),
    coefficient   varchar(10),
    callmoney     numeric(19,4) DEFAULT 0
);
CREATE INDEX hdchaxun_order ON hdchaxun (startdatetime, id)
