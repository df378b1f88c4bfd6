#pragma once
// The compiled-in script folders and the script runner. Scripts are Base64 text of UTF-8 SQL,
// built into the program as read-only resources per dialect (:/sql/<dialect>/ScriptData/<table>.sql,
// TriggerScript/Trigger_<table>.sql, StoredProcScript/<procedure>.sql); nobody can drop a file in
// to have it run. Names are looked up without case.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace wdorn {

// IndexScript: repeatable index scripts of tables whose table script must stay one statement;
// InitData: the first rows of a table, run once when the table is created.
enum class ScriptFolder { ScriptData, TriggerScript, StoredProcScript, IndexScript, InitData };

class ScriptStore {
public:
    // ":/sql" unless a test points it at a folder of its own (same layout, Base64 files).
    static QString root();
    static void setRoot(const QString &folder);
    static void resetRoot();

    // root/<dialect of the current edition>/<folder>
    static QString folderPath(ScriptFolder folder);
    // File names of the folder, in listing order (by name, without case).
    static QStringList list(ScriptFolder folder);
    // Full path of the file whose name matches fileName without case; empty when there is none.
    static QString find(ScriptFolder folder, const QString &fileName);
    // "<folder path>/<fileName>" as the original spelled a missing script.
    static QString pathFor(ScriptFolder folder, const QString &fileName);

    // TriggerMap.ini (section TriggerMap, "trigger = table"): names and values trimmed, the first
    // line of a name wins, empty names or values skipped.
    static QList<QPair<QString, QString>> triggerMap();
};

QString GetScriptDataFolder();
QString GetTriggerScriptFolder();
QString GetStoredProcScriptFolder();

// The file read as text, Base64-decoded as a whole (line breaks ignored), the bytes as UTF-8.
// A file that cannot be read raises EvlDbError.
QString LoadScriptText(const QString &path);
// The batches of a script: a line beginning with "go" (any ASCII case, not "goto") ends a batch.
QStringList SplitScriptBatches(const QString &text);
// Runs a script batch by batch through the calling thread's SqlFunc; the first failing batch
// ends it (batches already run stay run).
void RunSqlScript(const QString &path);
void RunSqlScriptText(const QString &text);
// Clears list and adds the name of every file of the folder (no directories).
void ListFolderFiles(const QString &folder, QStringList &list);

} // namespace wdorn
