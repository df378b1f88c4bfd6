-- Number of rooms of a group whose guests are still checked in.
CREATE OR REPLACE FUNCTION vlGetTuanduiZzCount(nTuanduiId integer, OUT nCount integer)
LANGUAGE plpgsql STABLE
AS $$
BEGIN
    SELECT COUNT(*) INTO nCount FROM ruzhudengji WHERE tuandui_id = nTuanduiId;
END
$$
