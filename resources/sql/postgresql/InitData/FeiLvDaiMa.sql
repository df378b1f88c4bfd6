-- Default rate codes, the same charges as the built-in codes of the rating.
INSERT INTO feilvdaima (strdaima, sdseconds, sdjcms, sdfeilv, jcms, feilv, hdfj, fwfj, qtfj)
SELECT column1, column2, column3, column4, column5, column6, column7, column8, column9 FROM (VALUES
    ('国际长途', 0, 60, CAST(0 AS numeric(19,4)), 6, CAST(0.8 AS numeric(19,4)), CAST(0 AS numeric(19,4)), 0, 0),
    ('国内长途', 0, 60, CAST(0 AS numeric(19,4)), 6, CAST(0.07 AS numeric(19,4)), CAST(0 AS numeric(19,4)), 0, 0),
    ('市话', 180, 180, CAST(0.2 AS numeric(19,4)), 60, CAST(0.18 AS numeric(19,4)), CAST(0 AS numeric(19,4)), 0, 0)
) AS v
WHERE NOT EXISTS (SELECT 1 FROM feilvdaima)
