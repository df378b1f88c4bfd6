-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_gnhd_start ON gnhd (startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_gnhd_phone_start ON gnhd (phonenum, startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_gnhd_user_start ON gnhd (username, startdatetime)
