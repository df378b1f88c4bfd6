-- Checkout policy, one row. The times are times of day.
CREATE TABLE djjzshezhi (
    id                   serial PRIMARY KEY,
    morning_reg_time     timestamp(0),
    morning_day          double precision DEFAULT 1,
    jiesuan_time1        timestamp(0),
    add_day1             double precision DEFAULT 0.5,
    jiesuan_time2        timestamp(0),
    add_day2             double precision DEFAULT 1,
    bdanrijiezhangadd    smallint DEFAULT 1,
    fangtaiafterjiezhang integer DEFAULT 0,
    blockphoneafterleave smallint DEFAULT 1,
    moneyaccuracytype    integer DEFAULT 0,
    bguolvjuxiang        smallint DEFAULT 0
)
