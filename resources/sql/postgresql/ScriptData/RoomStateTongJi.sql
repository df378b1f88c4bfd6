-- Room-state counts per room grade, filled by the program.
CREATE TABLE roomstatetongji (
    id                 serial PRIMARY KEY,
    kefangdengji       varchar(100),
    roomcnt            integer DEFAULT 0,
    zaizhucnt          integer DEFAULT 0,
    sankecnt           integer DEFAULT 0,
    tuanduicnt         integer DEFAULT 0,
    ziyongcnt          integer DEFAULT 0,
    repaircnt          integer DEFAULT 0,
    waitcleancnt       integer DEFAULT 0,
    emptycnt           integer DEFAULT 0,
    todayydjiezhangcnt integer DEFAULT 0,
    todayydarrivedcnt  integer DEFAULT 0
)
