-- Rebates of members and agreement customers.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE agreereward (
    id            serial PRIMARY KEY,
    djlsh         integer DEFAULT 0,
    roomnum       varchar(50),
    tuandui_id    integer DEFAULT 0,
    jddx          varchar(100),
    agreementcode citext,
    returnpoints  integer DEFAULT 0,
    agreereward   numeric(19,4) DEFAULT 0,
    djtime        timestamp(0),
    djyuan        varchar(100),
    auditstate    integer DEFAULT 0,
    rewardstyle   integer NOT NULL DEFAULT 0,
    auditer       varchar(100),
    audittime     timestamp(0),
    strmemo       text
)
