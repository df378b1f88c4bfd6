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

// What the operator can do about a database failure that the error's text shows, naming the
// file: the SQLite file read-only, damaged or not a database, or one that cannot be opened.
// Empty for other failures.
QString DatabaseProblemAdvice(const QString &errorText);
// The error's text led by that advice; for a known problem the statement is left out and only
// the database's own text follows. Other texts are returned unchanged.
QString WithDatabaseAdvice(const QString &errorText);

} // namespace wdorn
