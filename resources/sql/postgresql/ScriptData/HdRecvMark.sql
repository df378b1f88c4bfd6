-- How far the received-call journal of this database's account set has been stored (source 'journal').
CREATE TABLE hdrecvmark (
    source varchar(32) PRIMARY KEY,
    seq    bigint NOT NULL DEFAULT 0
)
