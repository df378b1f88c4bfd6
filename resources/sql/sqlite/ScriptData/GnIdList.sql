-- Domestic dialling prefixes (none means 0).
CREATE TABLE GnIdList (
    id    INTEGER PRIMARY KEY,
    strId VARCHAR(50)
)
