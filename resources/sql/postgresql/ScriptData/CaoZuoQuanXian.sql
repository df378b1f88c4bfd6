-- Rights of a group per menu item. UserName is set only on legacy per-operator rows.
CREATE EXTENSION IF NOT EXISTS citext
go
CREATE TABLE caozuoquanxian (
    id              serial PRIMARY KEY,
    usergroup       citext,
    menuitemname    citext,
    menuitemcaption varchar(200),
    menuindex       integer DEFAULT 0,
    bcanuse         smallint DEFAULT 0,
    username        citext
)
go
CREATE INDEX ix_caozuoquanxian_group ON caozuoquanxian (usergroup, menuitemname)
