-- Notes of the reception.
CREATE TABLE OfnMemo (
    Id      INTEGER PRIMARY KEY,
    strMemo TEXT
)
