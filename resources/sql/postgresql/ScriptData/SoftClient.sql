-- Customer organisation, one row.
CREATE TABLE softclient (
    id            serial PRIMARY KEY,
    clientname    varchar(200),
    area          varchar(100),
    address       varchar(200),
    postcode      varchar(20),
    phonenum      varchar(100),
    faxnum        varchar(100),
    website       varchar(200),
    email         varchar(100),
    contactperson varchar(100)
)
