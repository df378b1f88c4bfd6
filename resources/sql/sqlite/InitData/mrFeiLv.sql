-- The three default areas in id order, international, domestic and ordinary local calls.
INSERT INTO mrFeiLv (AreaCode, AreaName, strDaiMa, strDaiMa2, Delay)
SELECT column1, column2, column3, column4, column5 FROM (VALUES
    ('国际默认', '国际长途', '国际长途', '', 0),
    ('国内默认', '国内长途', '国内长途', '', 0),
    ('普通市话', '市话', '市话', '', 0)
) AS v
WHERE NOT EXISTS (SELECT 1 FROM mrFeiLv)
