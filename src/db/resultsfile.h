#pragma once
// The results file of the SQLite edition ("rusk.db-results"): query, statistics and settlement
// result tables, attached to every account-set connection under kResultsSchema. It holds nothing
// that must survive: a file that cannot be attached or used (damaged, truncated, a folder in its
// place, unwritable) is deleted (a folder moved aside) and made again, with one line for the
// message window naming it; a busy or locked file is sound and is never made again. Attaching
// writes nothing. When the file is made again, or found gone or replaced while the program runs,
// the generation changes and every connection attaches the new file before its next use. The
// first program to use the file since every other ended drops the result tables left by runs
// that ended and compacts it.
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace wdorn::db {

// Attaches the results file of db's database file (an in-memory one for an in-memory database);
// raises EvlDbError only when not even a results file in the temporary folder can be used.
// Returns the generation the connection is attached under.
quint64 AttachResultsFile(QSqlDatabase &db);

// The current generation of the results files. Looks whether the results file of databaseFile is
// still the one attached (at most once a second) and moves the generation on when it is not.
quint64 ResultsFileGeneration(const QString &databaseFile);

// Whether the SQLite connection db is inside a transaction (its results file is then kept until
// the transaction ends).
bool SqliteInTransaction(const QSqlDatabase &db);

// Compacts the results file attached to db; false (with the reason in why) when it could not be
// done.
bool CompactResultsFile(const QSqlDatabase &db, QString *why = nullptr);

// Where the lines about the results file go (any thread; the message window). Lines made before
// a sink is set wait for it.
void SetResultsFileNoticeSink(std::function<void(const QString &)> sink);

// Gives up the results file of databaseFile for good (a work copy that goes): this program's hold
// on its lock is released and the file goes with its side files and its lock file.
void RemoveResultsFile(const QString &databaseFile);

// Tests: the next attach of each results file acts as a program's first (the lock released).
void ResetResultsFileStateForTest();

} // namespace wdorn::db
