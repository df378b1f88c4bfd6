-- Rooms with their state 0 to 5.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE fangjianshezhi (
    id           serial PRIMARY KEY,
    roomnum      citext NOT NULL UNIQUE,
    roomstate    integer NOT NULL DEFAULT 0,
    kfdengji     varchar(100) DEFAULT '标准间',
    roomprice    numeric(19,4) DEFAULT 0,
    bedcnt       integer DEFAULT 2,
    hourlimit    integer DEFAULT 5,
    sdhour       integer DEFAULT 3,
    sdprice      numeric(19,4) DEFAULT 50,
    priceperhour numeric(19,4) DEFAULT 15,
    curleavedate timestamp(0),
    ydarrivedate timestamp(0)
)
