-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_gjhd_start ON gjhd (startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_gjhd_phone_start ON gjhd (phonenum, startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_gjhd_user_start ON gjhd (username, startdatetime)
