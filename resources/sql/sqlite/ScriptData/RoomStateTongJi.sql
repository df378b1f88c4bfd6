-- Room-state counts per room grade, filled by the program.
CREATE TABLE RoomStateTongJi (
    Id                 INTEGER PRIMARY KEY,
    KeFangDengJi       VARCHAR(100),
    RoomCnt            INTEGER DEFAULT 0,
    ZaiZhuCnt          INTEGER DEFAULT 0,
    SanKeCnt           INTEGER DEFAULT 0,
    TuanDuiCnt         INTEGER DEFAULT 0,
    ZiYongCnt          INTEGER DEFAULT 0,
    RepairCnt          INTEGER DEFAULT 0,
    WaitCleanCnt       INTEGER DEFAULT 0,
    EmptyCnt           INTEGER DEFAULT 0,
    TodayYdJieZhangCnt INTEGER DEFAULT 0,
    ToDayYdArrivedCnt  INTEGER DEFAULT 0
)
