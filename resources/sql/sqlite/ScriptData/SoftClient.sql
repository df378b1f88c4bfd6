-- Customer organisation, one row.
CREATE TABLE SoftClient (
    Id            INTEGER PRIMARY KEY,
    ClientName    VARCHAR(200),
    Area          VARCHAR(100),
    Address       VARCHAR(200),
    PostCode      VARCHAR(20),
    PhoneNum      VARCHAR(100),
    FaxNum        VARCHAR(100),
    WebSite       VARCHAR(200),
    Email         VARCHAR(100),
    ContactPerson VARCHAR(100)
)
