-- Base of the call-record manager's list tables: the listed columns of every call table, the call
-- table's own id and type, and a key of the list's own, with the index of the list's order.
CREATE TABLE hdguanli (
    id            bigint,
    phonenum      varchar(50),
    account       varchar(100),
    username      varchar(100),
    dept          varchar(100),
    agreenum      varchar(100),
    trk           varchar(20),
    callnum       varchar(60),
    callplace     varchar(100),
    startdatetime timestamp(0),
    duration      varchar(20),
    coefficient   varchar(10),
    callmoney     numeric(19,4) DEFAULT 0,
    hdtype        integer,
    listkey       bigserial PRIMARY KEY
);
CREATE INDEX hdguanli_order ON hdguanli (startdatetime, listkey)
