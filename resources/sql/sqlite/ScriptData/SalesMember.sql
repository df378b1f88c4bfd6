-- Sales staff.
CREATE TABLE SalesMember (
    Id         INTEGER PRIMARY KEY,
    SalesMan   VARCHAR(100) COLLATE NOCASE NOT NULL UNIQUE,
    Department VARCHAR(100),
    strMemo    TEXT
)
