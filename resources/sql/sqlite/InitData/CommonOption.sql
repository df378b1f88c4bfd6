-- Pick lists of the reception, one entry per line.
INSERT INTO CommonOption (Kefangdengji, Lvkejibie, Zhengjianmingcheng, Rujingdidian, Wenhuachengdu, jzDanWei, Qianzhengzhonglei, LvkeNotice, Nation, Occupation, ObjectStay)
SELECT column1, column2, column3, column4, column5, column6, column7, column8, column9, column10, column11 FROM (VALUES
    ('标准间' || char(13) || char(10) || '单人间' || char(13) || char(10) || '套房', '普通' || char(13) || char(10) || '贵宾', '身份证' || char(13) || char(10) || '护照' || char(13) || char(10) || '军官证', '', '小学' || char(13) || char(10) || '初中' || char(13) || char(10) || '高中' || char(13) || char(10) || '大学', '', '', '', '汉族', '', '')
) AS v
WHERE NOT EXISTS (SELECT 1 FROM CommonOption)
