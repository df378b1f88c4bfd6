-- Reservations. ydNumber (max + 1) is unique so that a duplicate fails and is retried.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE yudinginfo (
    id            serial PRIMARY KEY,
    ydnumber      integer NOT NULL UNIQUE,
    ydtime        timestamp(0),
    agreementcode citext,
    salesman      varchar(100),
    jddx          varchar(100),
    jddxphone     varchar(100),
    jddxemail     varchar(100),
    arriveddate   timestamp(0),
    leavedate     timestamp(0),
    belockroom    smallint DEFAULT 0,
    lxdanwei      varchar(200),
    lxren         varchar(100),
    lxphone       varchar(100),
    lxemail       varchar(100),
    renshu        integer DEFAULT 0,
    mancount      integer DEFAULT 0,
    womencount    integer DEFAULT 0,
    zsstandard    varchar(200),
    roomlist      text,
    ydstyle       varchar(100),
    fromwhere     varchar(200),
    towhere       varchar(200),
    jiedairen     varchar(100),
    jzdanwei      varchar(200),
    jiezhangren   varchar(100),
    dengjiyuan    varchar(100),
    jzstyle       varchar(100),
    prepay        numeric(19,4) DEFAULT 0,
    prepaystyle   varchar(100),
    strmemo       text
)
