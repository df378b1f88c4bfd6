#pragma once
// The restore engine: replaces every table of the current account set with a backup folder's table
// files, matching fields by name and through FieldMap.ini, after rebuilding the tables from the
// current scripts (which also upgrades an older backup). The data already there is never lost on a
// failure: SQLite restores into a copy of the database file that replaces it only after the whole
// run succeeded; PostgreSQL runs the rebuild and the copy in one transaction, a savepoint per table.
#include <QString>
#include <functional>
#include <memory>

namespace wdorn {

class IniFile;
class TvlProgressSink;

// Restore managers alive now, over all threads.
int GetLiveRestoreMgrCount();

class TvlRestoreMgr {
public:
    TvlRestoreMgr();
    ~TvlRestoreMgr();
    TvlRestoreMgr(const TvlRestoreMgr &) = delete;
    TvlRestoreMgr &operator=(const TvlRestoreMgr &) = delete;

    // Reset the built-in administrator after an error-free restore.
    bool ResetAdmin = false;
    // Receives the progress text of each table.
    std::function<void(const QString &)> OnProgress;
    // The progress window, when one is shown (not owned): opened before the run, a range per table
    // and a step per batch of copied rows, closed after the run and before every question.
    TvlProgressSink *Progress = nullptr;

    // The whole restore with its questions and messages: 1 when done, 0 when refused or failed (the
    // account set then is exactly as it was, and the operator was told why).
    int RestoreFromFolder(const QString &folder);
    // Copies every restorable table's file into the current (empty) tables; asks on a table error
    // whether to go on. Raises when the operator ends the restore.
    void RestoreAllTables(const QString &folder);

    // Current tables that have a file "dbo.<name>" in the folder (FieldMap.ini not consulted).
    static int CountRestorableTables(const QString &folder);
    static bool IsRestoreSkippedTable(const QString &table);
    // The account question of the network edition; false when cancelled.
    static bool ConfirmRestoreAccount(const QString &folder, const QString &currentDatabase);

private:
    void RestoreTable(const QString &file, const QString &table);
    void runRestore(const QString &folder);
    void openProgress();
    void closeProgress();

    std::unique_ptr<IniFile> m_fieldMap;
    bool m_progressOpen = false;
};

} // namespace wdorn
