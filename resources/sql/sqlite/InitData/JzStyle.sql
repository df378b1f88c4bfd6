-- Payment styles of the checkout. A style that settles the bill zeroes the amount still due.
INSERT INTO JzStyle (JzStyle, BZeroYingBu)
SELECT column1, column2 FROM (VALUES
    ('现金', 1),
    ('信用卡', 1),
    ('支票', 1),
    ('挂帐', 0)
) AS v
WHERE NOT EXISTS (SELECT 1 FROM JzStyle)
