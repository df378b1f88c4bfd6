-- Guest-room daily report (data source type and goods of a line).
CREATE TABLE RiBaoBiao (
    Id            INTEGER PRIMARY KEY,
    yyDataSrcType INTEGER,
    KindId        INTEGER,
    WareKind      VARCHAR(100),
    WareId        INTEGER
)
