-- A team number is never given twice, also not when a settled group already had it.
CREATE OR REPLACE FUNCTION vlCheckTeamId() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF NEW.tuandui_id <> 0 AND (TG_OP = 'INSERT' OR NEW.tuandui_id IS DISTINCT FROM OLD.tuandui_id)
       AND EXISTS (SELECT 1 FROM tuanduihuiyijiezhangjilu WHERE tuandui_id = NEW.tuandui_id) THEN
        RAISE EXCEPTION '团队编号已经存在，请再确认一次。' USING ERRCODE = 'unique_violation';
    END IF;
    RETURN NEW;
END
$$
go
CREATE OR REPLACE TRIGGER tr_TuanDuiHuiYiDengJi_id
    BEFORE INSERT OR UPDATE OF tuandui_id ON tuanduihuiyidengji
    FOR EACH ROW EXECUTE FUNCTION vlCheckTeamId()
