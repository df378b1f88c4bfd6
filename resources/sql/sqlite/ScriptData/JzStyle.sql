-- Payment styles of the checkout, in Id order.
CREATE TABLE JzStyle (
    Id          INTEGER PRIMARY KEY,
    JzStyle     VARCHAR(100),
    BZeroYingBu INTEGER DEFAULT 1
)
