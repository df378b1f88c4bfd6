-- Number of rooms of a group whose guests have checked out.
CREATE OR REPLACE FUNCTION vlGetTuanduiJzCount(nTuanduiId integer, OUT nCount integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
    SELECT COUNT(*) INTO nCount FROM lvkejiezhangjilu WHERE tuandui_id = nTuanduiId;
END
$$
