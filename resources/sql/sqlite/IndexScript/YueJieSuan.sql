-- One settlement per phone and month. Older databases may hold more: the last one made is kept.
DELETE FROM YueJieSuan WHERE PhoneNum IS NOT NULL AND id NOT IN
    (SELECT max(id) FROM YueJieSuan WHERE PhoneNum IS NOT NULL GROUP BY PhoneNum, Nian, Yue)
go
CREATE UNIQUE INDEX IF NOT EXISTS ux_yuejiesuan_phone_month ON YueJieSuan (PhoneNum, Nian, Yue)
go
-- The same key under an earlier name: one index is enough.
DROP INDEX IF EXISTS ux_yuejiesuan_month
