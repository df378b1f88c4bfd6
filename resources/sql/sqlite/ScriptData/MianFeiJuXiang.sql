-- Self-defined free call directions (prefixes).
CREATE TABLE MianFeiJuXiang (
    id      INTEGER PRIMARY KEY,
    Juxiang VARCHAR(100)
)
