-- Rights of a group per menu item. UserName is set only on legacy per-operator rows.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN
        CREATE EXTENSION citext;
    END IF;
END
$$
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
