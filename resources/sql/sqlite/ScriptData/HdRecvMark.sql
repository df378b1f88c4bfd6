-- How far the received-call journal of this database's account set has been stored (Source 'journal').
CREATE TABLE HdRecvMark (
    Source VARCHAR(32) PRIMARY KEY,
    Seq    BIGINT NOT NULL DEFAULT 0
)
