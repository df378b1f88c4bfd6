-- Notes of the reception.
CREATE TABLE ofnmemo (
    id      serial PRIMARY KEY,
    strmemo text
)
