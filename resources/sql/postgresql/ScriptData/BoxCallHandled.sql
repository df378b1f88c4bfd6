-- Lines of the simulated billing box's call files whose calls are stored (in the transaction of the
-- call row) or rejected, by the key of the line's content and occurrence.
CREATE TABLE boxcallhandled (
    linekey  bigint PRIMARY KEY,
    callfile varchar(1000)
)
go
CREATE INDEX ix_boxcallhandled_callfile ON boxcallhandled (callfile)
