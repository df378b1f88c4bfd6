-- Highest registration serial number of the present and the departed guests (0 when none).
CREATE OR REPLACE FUNCTION vlGetMaxRoomDjlsh(OUT nMaxDjlsh integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
    SELECT GREATEST(COALESCE((SELECT MAX(djlsh) FROM ruzhudengji), 0),
                    COALESCE((SELECT MAX(djlsh) FROM lvkejiezhangjilu), 0))
      INTO nMaxDjlsh;
END
$$
