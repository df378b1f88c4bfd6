-- Rights of a group per menu item. UserName is set only on legacy per-operator rows.
CREATE TABLE CaoZuoQuanXian (
    Id              INTEGER PRIMARY KEY,
    UserGroup       VARCHAR(200) COLLATE NOCASE,
    MenuItemName    VARCHAR(100) COLLATE NOCASE,
    MenuItemCaption VARCHAR(200),
    MenuIndex       INTEGER DEFAULT 0,
    BCanUse         INTEGER DEFAULT 0,
    UserName        VARCHAR(200) COLLATE NOCASE
)
go
CREATE INDEX ix_caozuoquanxian_group ON CaoZuoQuanXian (UserGroup, MenuItemName)
