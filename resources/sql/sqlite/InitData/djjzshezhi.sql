-- Checkout policy with the standard times of day.
INSERT INTO djjzshezhi (Morning_reg_time, Morning_day, Jiesuan_time1, Add_day1, Jiesuan_time2, Add_day2, BDanRiJieZhangAdd, FangTaiAfterJieZhang, BLockPhoneAfterLeave, MoneyAccuracyType, BGuoLvJuXiang)
SELECT column1, column2, column3, column4, column5, column6, column7, column8, column9, column10, column11 FROM (VALUES
    ('1899-12-30 06:00:00', 1.0, '1899-12-30 12:00:00', 0.5, '1899-12-30 18:00:00', 1.0, 1, 0, 1, 0, 0)
) AS v
WHERE NOT EXISTS (SELECT 1 FROM djjzshezhi)
