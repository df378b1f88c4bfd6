-- Extensions (phone users) with their monthly rule.
CREATE TABLE JiXiangPeiZhi (
    id               INTEGER PRIMARY KEY,
    jxhao            INTEGER DEFAULT 0,
    kahao            INTEGER DEFAULT 0,
    lnum             INTEGER DEFAULT 0,
    PhoneNum         VARCHAR(50) NOT NULL,
    UserName         VARCHAR(100),
    Dept             VARCHAR(100),
    AgreeNum         VARCHAR(100),
    BeAddFee         INTEGER DEFAULT 1,
    PortNum          INTEGER DEFAULT 0,
    jfStyle          INTEGER DEFAULT 0,
    CallRight        INTEGER DEFAULT 0,
    strKTState       VARCHAR(200),
    WakeTime         TEXT,
    BLockPhone       INTEGER DEFAULT 0,
    BFreeDisturb     INTEGER DEFAULT 0,
    bYingYeTing      INTEGER DEFAULT 0,
    bContinueDial    INTEGER DEFAULT 1,
    yytPrintStyle    INTEGER DEFAULT 0,
    LineType         INTEGER DEFAULT 0,
    PickPhoneDelay   INTEGER DEFAULT 0,
    RingDetect       INTEGER DEFAULT 0,
    Delay            INTEGER DEFAULT 0,
    strXianXu        VARCHAR(100),
    TaxKind          INTEGER DEFAULT 0,
    YueZuJin         REAL DEFAULT 0,
    YueBuZhu         REAL DEFAULT 0,
    YaJin            REAL DEFAULT 0,
    BYaJinControl    INTEGER DEFAULT 0,
    BLeftBuZhuToZero INTEGER DEFAULT 0,
    BGuoLvJuXiang    INTEGER DEFAULT 0,
    BShiHua          INTEGER DEFAULT 1,
    BAutoYueTongJi   INTEGER DEFAULT 0,
    Ri               INTEGER DEFAULT 21,
    InitDateTime     TEXT DEFAULT (datetime('now','localtime'))
)
go
CREATE INDEX ix_jixiangpeizhi_phonenum ON JiXiangPeiZhi (PhoneNum)
go
CREATE INDEX ix_jixiangpeizhi_line ON JiXiangPeiZhi (jxhao, kahao, lnum)
