-- Highest team number of the registered and the settled groups (0 when none).
CREATE OR REPLACE FUNCTION vlGetMaxTeamId(OUT nMaxTeamId integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
    SELECT GREATEST(COALESCE((SELECT MAX(tuandui_id) FROM tuanduihuiyidengji), 0),
                    COALESCE((SELECT MAX(tuandui_id) FROM tuanduihuiyijiezhangjilu), 0))
      INTO nMaxTeamId;
END
$$
