#pragma once
// A damaged database is found at start: a marker file in the program folder says a run is under
// way; when it is still there at the next start (the run ended by a crash, a kill or a power loss),
// the SQLite file gets a quick check before it is used.
#include <QString>

namespace wdorn {

// Creates the marker; true when it was already there (the last run did not end cleanly).
bool BeginRunMarker();
// Removes the marker (a clean end); nothing after a failed check, so the next start checks again.
void EndRunMarker();

// SQLite: "PRAGMA quick_check" through the calling thread's connection; raises EvlDbError naming
// the file and the way back (a backup) when the file is damaged. Nothing on PostgreSQL.
void CheckDatabaseIntegrity();

} // namespace wdorn
