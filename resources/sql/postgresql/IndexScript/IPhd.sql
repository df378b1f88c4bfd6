-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_iphd_start ON iphd (startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_iphd_phone_start ON iphd (phonenum, startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_iphd_user_start ON iphd (username, startdatetime)
