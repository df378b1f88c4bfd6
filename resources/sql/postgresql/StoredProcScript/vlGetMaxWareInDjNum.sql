-- Highest registration number of the expense register (0 when none).
CREATE OR REPLACE FUNCTION vlGetMaxWareInDjNum(OUT nMaxDjNum integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
    SELECT COALESCE(MAX(djnum), 0) INTO nMaxDjNum FROM danweizhichu;
END
$$
