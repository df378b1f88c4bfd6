-- Members and agreement customers.
CREATE EXTENSION IF NOT EXISTS citext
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
