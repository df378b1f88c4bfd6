#pragma once
// Result tables of query, statistics and settlement forms: created from a base table's script under
// a unique name (base + GUID), dropped when the manager ends. Each form owns one manager.
#include <QString>
#include <QStringList>

namespace wdorn {

class TTmpTableMgr {
public:
    TTmpTableMgr() = default;
    ~TTmpTableMgr();
    TTmpTableMgr(const TTmpTableMgr &) = delete;
    TTmpTableMgr &operator=(const TTmpTableMgr &) = delete;

    // Creates a table of the base table's structure and returns its name: base followed by a GUID
    // without braces, "-" replaced by "_", upper case.
    QString CreateTmpTable(const QString &baseName);
    void DropAll();
    // DropAll on a thread of its own while this thread's event loop goes on (a big table takes
    // long to drop).
    void DropAllInBackground();
    // Called where filling or reading the tables raised: when one of them is gone (its results
    // file was removed or replaced meanwhile), raises in its place an error that names the file
    // and that cause; returns otherwise (the caller raises its own error).
    void RaiseIfGone() const;
    int Count() const { return int(m_names.size()); }
    QStringList Names() const { return m_names; }

    // base + a fresh GUID text, the name CreateTmpTable uses.
    static QString MakeTmpTableName(const QString &baseName);

private:
    QStringList m_names;
};

} // namespace wdorn
