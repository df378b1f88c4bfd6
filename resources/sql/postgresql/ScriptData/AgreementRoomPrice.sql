-- Agreed room prices of a customer per room grade.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE agreementroomprice (
    id            serial PRIMARY KEY,
    agreementcode citext,
    roomlevel     varchar(100),
    fangjia       numeric(19,4) DEFAULT 0
)
go
CREATE INDEX ix_agreementroomprice_code ON agreementroomprice (agreementcode)
