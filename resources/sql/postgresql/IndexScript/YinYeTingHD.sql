-- Business-hall records are selected by period and by operator. The table script must stay one statement, so its indexes are made here.
CREATE INDEX IF NOT EXISTS ix_yinyetinghd_start ON yinyetinghd (startdatetime)
go
CREATE INDEX IF NOT EXISTS ix_yinyetinghd_czy_start ON yinyetinghd (czy, startdatetime)
