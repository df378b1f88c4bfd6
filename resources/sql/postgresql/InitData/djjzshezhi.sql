-- Checkout policy with the standard times of day.
INSERT INTO djjzshezhi (morning_reg_time, morning_day, jiesuan_time1, add_day1, jiesuan_time2, add_day2, bdanrijiezhangadd, fangtaiafterjiezhang, blockphoneafterleave, moneyaccuracytype, bguolvjuxiang)
SELECT column1, column2, column3, column4, column5, column6, column7, column8, column9, column10, column11 FROM (VALUES
    (CAST('1899-12-30 06:00:00' AS timestamp(0)), 1.0, CAST('1899-12-30 12:00:00' AS timestamp(0)), 0.5, CAST('1899-12-30 18:00:00' AS timestamp(0)), 1.0, 1, 0, 1, 0, 0)
) AS v
WHERE NOT EXISTS (SELECT 1 FROM djjzshezhi)
