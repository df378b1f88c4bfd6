-- Query options of the guest-room charge sums, one row.
CREATE TABLE DHCXOption (
    id              INTEGER PRIMARY KEY,
    bguoji          INTEGER DEFAULT 1,
    bguonei         INTEGER DEFAULT 1,
    bbendi          INTEGER DEFAULT 1,
    bip             INTEGER DEFAULT 1,
    bshihua         INTEGER DEFAULT 1,
    bNeiXian        INTEGER DEFAULT 0,
    bComing         INTEGER DEFAULT 0,
    bWake           INTEGER DEFAULT 0,
    bJuXiangFilter  INTEGER DEFAULT 0,
    bZhangHao       INTEGER DEFAULT 0,
    ShiHuaFreeLimit REAL DEFAULT 0
)
