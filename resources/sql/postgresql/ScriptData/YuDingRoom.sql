-- Rooms of a reservation. BookStyle 2 locked, 1 not locked. CurState is a room state.
CREATE TABLE yudingroom (
    id           serial PRIMARY KEY,
    ydnumber     integer NOT NULL,
    roomnum      varchar(50),
    kfdengji     varchar(100),
    jddx         varchar(100),
    arriveddate  timestamp(0),
    leavedate    timestamp(0),
    bookstyle    integer DEFAULT 1,
    curstate     integer DEFAULT 0,
    curjddx      varchar(100),
    curleavedate timestamp(0)
)
go
CREATE INDEX ix_yudingroom_ydnumber ON yudingroom (ydnumber)
