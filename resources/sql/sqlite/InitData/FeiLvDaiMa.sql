-- Default rate codes, the same charges as the built-in codes of the rating.
INSERT INTO FeiLvDaiMa (strDaiMa, sdSeconds, sdJCMS, sdFeiLv, JCMS, FeiLv, hdFJ, fwFJ, qtFJ)
SELECT column1, column2, column3, column4, column5, column6, column7, column8, column9 FROM (VALUES
    ('国际长途', 0, 60, 0, 6, 0.8, 0, 0, 0),
    ('国内长途', 0, 60, 0, 6, 0.07, 0, 0, 0),
    ('市话', 180, 180, 0.2, 60, 0.18, 0, 0, 0)
) AS v
WHERE NOT EXISTS (SELECT 1 FROM FeiLvDaiMa)
