-- Members and agreement customers.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE agreementcustomer (
    id            serial PRIMARY KEY,
    agreementcode citext NOT NULL UNIQUE,
    jddx          varchar(100),
    salesman      varchar(100),
    jddxphone     varchar(100),
    jddxemail     varchar(100),
    lxdanwei      varchar(200),
    lxren         varchar(100),
    lxphone       varchar(100),
    lxemail       varchar(100),
    jiedairen     varchar(100),
    jzdanwei      varchar(200),
    jzfuzeren     varchar(100),
    address       varchar(200),
    strmemo       text
)
