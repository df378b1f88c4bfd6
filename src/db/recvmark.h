#pragma once
// The received-call journal's mark in the account set's database (table HdRecvMark, made from its
// table script with the others): the sequence number of the last journal entry this database holds.
// The processor commits it together with each stored call; a restore sets it to the journal's end,
// since what the journal holds counts as handled for the restored data.
#include <QtGlobal>

namespace wdorn {

class TvlSqlFunc;

// 0 when no mark was written yet.
qint64 ReadStoredMark(TvlSqlFunc &sql);
void WriteStoredMark(TvlSqlFunc &sql, qint64 seq);

} // namespace wdorn
