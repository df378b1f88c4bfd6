-- Phone account codes and their users.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
go
CREATE TABLE tel_zhanghao (
    id          serial PRIMARY KEY,
    account     citext,
    accountuser varchar(100)
)
