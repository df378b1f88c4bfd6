-- Agreed room prices of a customer per room grade.
CREATE TABLE AgreementRoomPrice (
    Id            INTEGER PRIMARY KEY,
    AgreementCode VARCHAR(50) COLLATE NOCASE,
    RoomLevel     VARCHAR(100),
    FangJia       REAL DEFAULT 0
)
go
CREATE INDEX ix_agreementroomprice_code ON AgreementRoomPrice (AgreementCode)
