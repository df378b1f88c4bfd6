-- Cash hand-over between shifts.
CREATE TABLE moneyhandover (
    id             serial PRIMARY KEY,
    handovermoney  numeric(19,4) DEFAULT 0,
    moneykind      varchar(50),
    handoverperson varchar(100),
    handovertime   timestamp(0),
    takeoverperson varchar(100),
    strmemo        text
)
