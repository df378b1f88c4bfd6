#pragma once
// SIGBUS is what the kernel sends when a page of a mapped file can no longer be read or written.
// SQLite maps the database's shared-memory file ("rusk.db-shm"): made read-only or immutable,
// truncated, or on a full disk, it ends the program with SIGBUS. The handler installed here writes
// a note in Chinese to standard error and to a note file before the program ends; the next start
// reads it (TakeBusFaultNote) and tells the operator.
#include <QString>

namespace wdorn {

// Installs the handler (once; a later call changes the note file).
void InstallBusFaultNote(const QString &notePath);
// The note the last run left (the file is removed); empty when none.
QString TakeBusFaultNote(const QString &notePath);

} // namespace wdorn
