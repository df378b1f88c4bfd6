-- Agreed room prices of a customer per room grade.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE agreementroomprice (
    id            serial PRIMARY KEY,
    agreementcode citext,
    roomlevel     varchar(100),
    fangjia       numeric(19,4) DEFAULT 0
)
go
CREATE INDEX ix_agreementroomprice_code ON agreementroomprice (agreementcode)
