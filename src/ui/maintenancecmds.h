#pragma once
// The main menu's maintenance commands: duplicate call records removed, the business-hall serial
// numbers reset, the database compacted. Each stops the workers first and restarts them exactly
// once on every path, also after a failure; each table changes in one transaction, so a failure
// leaves its rows as they were. Main thread only.
#include <QStringList>

namespace wdorn {

// The call-record tables cleared of duplicates, in this order.
const QStringList &DuplicateFilterTables();

// The three commands. A failure is raised again after the workers restarted (the dispatcher's
// exception handler shows it).
void FilterDuplicateRecords();
void ResetYinYeTingSerials();
void CompactDatabase();

} // namespace wdorn
