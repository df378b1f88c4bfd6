-- Options of the guest-room charge sums. Kinds 0 to 4 count, internal, incoming and wake-up calls do not.
INSERT INTO DHCXOption (bguoji, bguonei, bbendi, bip, bshihua, bNeiXian, bComing, bWake, bJuXiangFilter, bZhangHao, ShiHuaFreeLimit)
SELECT column1, column2, column3, column4, column5, column6, column7, column8, column9, column10, column11 FROM (VALUES
    (1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0)
) AS v
WHERE NOT EXISTS (SELECT 1 FROM DHCXOption)
