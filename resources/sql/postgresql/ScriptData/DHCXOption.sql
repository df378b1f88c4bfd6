-- Query options of the guest-room charge sums, one row.
CREATE TABLE dhcxoption (
    id              serial PRIMARY KEY,
    bguoji          smallint DEFAULT 1,
    bguonei         smallint DEFAULT 1,
    bbendi          smallint DEFAULT 1,
    bip             smallint DEFAULT 1,
    bshihua         smallint DEFAULT 1,
    bneixian        smallint DEFAULT 0,
    bcoming         smallint DEFAULT 0,
    bwake           smallint DEFAULT 0,
    bjuxiangfilter  smallint DEFAULT 0,
    bzhanghao       smallint DEFAULT 0,
    shihuafreelimit numeric(19,4) DEFAULT 0
)
