-- Highest reservation number (0 when none). The caller adds 1, the unique constraint on ydNumber
-- refuses a number taken meanwhile and the caller asks again.
CREATE OR REPLACE FUNCTION vlGetMaxYuDingNumber(OUT nMaxYdNumber integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
    SELECT COALESCE(MAX(ydnumber), 0) INTO nMaxYdNumber FROM yudinginfo;
END
$$
