-- Pick lists of the reception (one entry per line), one row.
CREATE TABLE commonoption (
    id                 serial PRIMARY KEY,
    kefangdengji       text,
    lvkejibie          text,
    zhengjianmingcheng text,
    rujingdidian       text,
    wenhuachengdu      text,
    jzdanwei           text,
    qianzhengzhonglei  text,
    lvkenotice         text,
    nation             text,
    occupation         text,
    objectstay         text
)
