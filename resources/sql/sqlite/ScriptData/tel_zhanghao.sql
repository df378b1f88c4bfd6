-- Phone account codes and their users.
CREATE TABLE tel_zhanghao (
    id          INTEGER PRIMARY KEY,
    Account     VARCHAR(100) COLLATE NOCASE,
    AccountUser VARCHAR(100)
)
