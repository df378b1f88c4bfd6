-- Deposits of a registration or a group.
CREATE TABLE YaJinJiLu (
    Id         INTEGER PRIMARY KEY,
    djlsh      INTEGER DEFAULT 0,
    Tuandui_id INTEGER DEFAULT 0,
    RoomNum    VARCHAR(50),
    JDDX       VARCHAR(100),
    LvKeName   VARCHAR(100),
    YaJin      REAL DEFAULT 0,
    StyleId    INTEGER,
    StyleName  VARCHAR(100),
    RegTime    TEXT,
    CaoZuoYuan VARCHAR(100)
)
go
CREATE INDEX ix_yajinjilu_djlsh ON YaJinJiLu (djlsh)
go
CREATE INDEX ix_yajinjilu_tuandui ON YaJinJiLu (Tuandui_id)
