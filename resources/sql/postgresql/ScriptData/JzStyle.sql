-- Payment styles of the checkout, in Id order.
CREATE TABLE jzstyle (
    id          serial PRIMARY KEY,
    jzstyle     varchar(100),
    bzeroyingbu smallint DEFAULT 1
)
