-- Deposits paid for extensions.
CREATE TABLE phoneyajinjilu (
    id       serial PRIMARY KEY,
    phonenum varchar(50),
    username varchar(100),
    yajin    numeric(19,4) DEFAULT 0,
    paystyle varchar(50),
    djyuan   varchar(100),
    djtime   timestamp(0)
)
go
CREATE INDEX ix_phoneyajinjilu_phonenum ON phoneyajinjilu (phonenum)
