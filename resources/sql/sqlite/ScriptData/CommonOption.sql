-- Pick lists of the reception (one entry per line), one row.
CREATE TABLE CommonOption (
    Id                 INTEGER PRIMARY KEY,
    Kefangdengji       TEXT,
    Lvkejibie          TEXT,
    Zhengjianmingcheng TEXT,
    Rujingdidian       TEXT,
    Wenhuachengdu      TEXT,
    jzDanWei           TEXT,
    Qianzhengzhonglei  TEXT,
    LvkeNotice         TEXT,
    Nation             TEXT,
    Occupation         TEXT,
    ObjectStay         TEXT
)
