-- Statistics and room bills select call records by period, phone and user. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_wakehd_start ON Wakehd (startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_wakehd_phone_start ON Wakehd (PhoneNum, startDateTime)
go
CREATE INDEX IF NOT EXISTS ix_wakehd_user_start ON Wakehd (UserName, startDateTime)
