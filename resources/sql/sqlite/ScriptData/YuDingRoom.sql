-- Rooms of a reservation. BookStyle 2 locked, 1 not locked. CurState is a room state.
CREATE TABLE YuDingRoom (
    Id           INTEGER PRIMARY KEY,
    ydNumber     INTEGER NOT NULL,
    RoomNum      VARCHAR(50),
    kfDengJi     VARCHAR(100),
    JDDX         VARCHAR(100),
    ArrivedDate  TEXT,
    LeaveDate    TEXT,
    BookStyle    INTEGER DEFAULT 1,
    CurState     INTEGER DEFAULT 0,
    CurJDDX      VARCHAR(100),
    CurLeaveDate TEXT
)
go
CREATE INDEX ix_yudingroom_ydnumber ON YuDingRoom (ydNumber)
