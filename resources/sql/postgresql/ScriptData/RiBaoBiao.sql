-- Guest-room daily report (data source type and goods of a line).
CREATE TABLE ribaobiao (
    id            serial PRIMARY KEY,
    yydatasrctype integer,
    kindid        integer,
    warekind      varchar(100),
    wareid        integer
)
