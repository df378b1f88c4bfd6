-- International dialling prefixes (none means 00).
CREATE TABLE GjIdList (
    id    INTEGER PRIMARY KEY,
    strId VARCHAR(50)
)
