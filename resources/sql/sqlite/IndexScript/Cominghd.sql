-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_cominghd_start ON Cominghd (startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_cominghd_phone_start ON Cominghd (PhoneNum, startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_cominghd_user_start ON Cominghd (UserName, startDateTime)
