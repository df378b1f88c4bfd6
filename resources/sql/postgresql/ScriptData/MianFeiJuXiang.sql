-- Self-defined free call directions (prefixes).
CREATE TABLE mianfeijuxiang (
    id      serial PRIMARY KEY,
    juxiang varchar(100)
)
