-- Sales commissions.
CREATE TABLE RewardJiLu (
    Id          INTEGER PRIMARY KEY,
    djlsh       INTEGER DEFAULT 0,
    RoomNum     VARCHAR(50),
    Tuandui_id  INTEGER DEFAULT 0,
    JDDX        VARCHAR(100),
    Rewarder    VARCHAR(100),
    Reward      REAL DEFAULT 0,
    djTime      TEXT,
    djYuan      VARCHAR(100),
    RewardState INTEGER DEFAULT 0,
    Auditer     VARCHAR(100),
    AuditTime   TEXT,
    strMemo     TEXT,
    SalesMan    VARCHAR(100) COLLATE NOCASE
)
go
CREATE INDEX ix_rewardjilu_salesman ON RewardJiLu (SalesMan)
