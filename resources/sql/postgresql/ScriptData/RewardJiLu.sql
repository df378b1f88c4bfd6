-- Sales commissions.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE rewardjilu (
    id          serial PRIMARY KEY,
    djlsh       integer DEFAULT 0,
    roomnum     varchar(50),
    tuandui_id  integer DEFAULT 0,
    jddx        varchar(100),
    rewarder    varchar(100),
    reward      numeric(19,4) DEFAULT 0,
    djtime      timestamp(0),
    djyuan      varchar(100),
    rewardstate integer DEFAULT 0,
    auditer     varchar(100),
    audittime   timestamp(0),
    strmemo     text,
    salesman    citext
)
go
CREATE INDEX ix_rewardjilu_salesman ON rewardjilu (salesman)
