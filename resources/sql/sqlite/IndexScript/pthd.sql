-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_pthd_start ON pthd (startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_pthd_phone_start ON pthd (PhoneNum, startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_pthd_user_start ON pthd (UserName, startDateTime)
