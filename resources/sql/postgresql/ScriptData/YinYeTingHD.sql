-- Business-hall records. LSH (max + 1) is unique so that a duplicate fails and is retried. Also the base of the business-hall statistics tables.
CREATE TABLE yinyetinghd (
    id            bigserial PRIMARY KEY,
    lsh           integer NOT NULL UNIQUE,
    czy           varchar(100),
    phonenum      varchar(50),
    username      varchar(100),
    callnum       varchar(60),
    callplace     varchar(100),
    startdatetime timestamp(0),
    duration      varchar(20),
    coefficient   varchar(10),
    callmoney     numeric(19,4) DEFAULT 0
)
