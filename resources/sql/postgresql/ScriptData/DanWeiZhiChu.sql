-- Expenses. djNum (max + 1) is unique so that a duplicate fails and is retried.
CREATE TABLE danweizhichu (
    id          serial PRIMARY KEY,
    djnum       integer NOT NULL UNIQUE,
    bumenname   varchar(100),
    invoicekind varchar(100),
    invoicenum  varchar(100),
    payitemname varchar(100),
    paytime     timestamp(0),
    payoutmoney numeric(19,4) DEFAULT 0,
    company     varchar(200),
    payee       varchar(100),
    executeby   varchar(100),
    permitby    varchar(100),
    djtime      timestamp(0),
    djyuan      varchar(100),
    strmemo     text
)
