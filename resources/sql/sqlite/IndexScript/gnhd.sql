-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_gnhd_start ON gnhd (startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_gnhd_phone_start ON gnhd (PhoneNum, startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_gnhd_user_start ON gnhd (UserName, startDateTime)
