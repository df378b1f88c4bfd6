-- Phone account codes and their users.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE tel_zhanghao (
    id          serial PRIMARY KEY,
    account     citext,
    accountuser varchar(100)
)
