-- One settlement per phone and month. Older databases may hold more: the last one made is kept.
DELETE FROM yuejiesuan WHERE phonenum IS NOT NULL AND id NOT IN
    (SELECT max(id) FROM yuejiesuan WHERE phonenum IS NOT NULL GROUP BY phonenum, nian, yue)
go
CREATE UNIQUE INDEX IF NOT EXISTS ux_yuejiesuan_phone_month ON yuejiesuan (phonenum, nian, yue)
go
-- The same key under an earlier name: one index is enough.
DROP INDEX IF EXISTS ux_yuejiesuan_month
