-- A registration serial number is shared with the register of guests who have left, which a unique
-- constraint cannot cover. Two receptions checking in at the same moment get one of them refused.
CREATE OR REPLACE FUNCTION vlCheckRoomDjlsh() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF NEW.djlsh <> 0 AND (TG_OP = 'INSERT' OR NEW.djlsh IS DISTINCT FROM OLD.djlsh)
       AND EXISTS (SELECT 1 FROM lvkejiezhangjilu WHERE djlsh = NEW.djlsh) THEN
        RAISE EXCEPTION '流水号已经存在，请重新点击确认按钮。' USING ERRCODE = 'unique_violation';
    END IF;
    RETURN NEW;
END
$$
go
CREATE OR REPLACE TRIGGER tr_RuZhuDengJi_djlsh
    BEFORE INSERT OR UPDATE OF djlsh ON ruzhudengji
    FOR EACH ROW EXECUTE FUNCTION vlCheckRoomDjlsh()
