-- Domestic dialling prefixes (none means 0).
CREATE TABLE gnidlist (
    id    serial PRIMARY KEY,
    strid varchar(50)
)
