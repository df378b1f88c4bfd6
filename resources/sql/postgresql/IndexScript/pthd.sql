-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_pthd_start ON pthd (startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_pthd_phone_start ON pthd (phonenum, startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_pthd_user_start ON pthd (username, startdatetime)
