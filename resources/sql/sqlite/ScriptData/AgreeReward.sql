-- Rebates of members and agreement customers.
CREATE TABLE AgreeReward (
    Id            INTEGER PRIMARY KEY,
    djlsh         INTEGER DEFAULT 0,
    RoomNum       VARCHAR(50),
    Tuandui_id    INTEGER DEFAULT 0,
    JDDX          VARCHAR(100),
    AgreementCode VARCHAR(50) COLLATE NOCASE,
    ReturnPoints  INTEGER DEFAULT 0,
    AgreeReward   REAL DEFAULT 0,
    djTime        TEXT,
    djYuan        VARCHAR(100),
    AuditState    INTEGER DEFAULT 0,
    RewardStyle   INTEGER NOT NULL DEFAULT 0,
    Auditer       VARCHAR(100),
    AuditTime     TEXT,
    strMemo       TEXT
)
