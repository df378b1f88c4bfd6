-- International dialling prefixes (none means 00).
CREATE TABLE gjidlist (
    id    serial PRIMARY KEY,
    strid varchar(50)
)
