-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_nxhd_start ON nxhd (startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_nxhd_phone_start ON nxhd (phonenum, startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_nxhd_user_start ON nxhd (username, startdatetime)
