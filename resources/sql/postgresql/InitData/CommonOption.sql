-- Pick lists of the reception, one entry per line.
INSERT INTO commonoption (kefangdengji, lvkejibie, zhengjianmingcheng, rujingdidian, wenhuachengdu, jzdanwei, qianzhengzhonglei, lvkenotice, nation, occupation, objectstay)
SELECT column1, column2, column3, column4, column5, column6, column7, column8, column9, column10, column11 FROM (VALUES
    ('标准间' || chr(13) || chr(10) || '单人间' || chr(13) || chr(10) || '套房', '普通' || chr(13) || chr(10) || '贵宾', '身份证' || chr(13) || chr(10) || '护照' || chr(13) || chr(10) || '军官证', '', '小学' || chr(13) || chr(10) || '初中' || chr(13) || chr(10) || '高中' || chr(13) || chr(10) || '大学', '', '', '', '汉族', '', '')
) AS v
WHERE NOT EXISTS (SELECT 1 FROM commonoption)
