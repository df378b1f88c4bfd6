-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_teshuhuadan_start ON teshuhuadan (startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_teshuhuadan_phone_start ON teshuhuadan (PhoneNum, startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_teshuhuadan_user_start ON teshuhuadan (UserName, startDateTime)
