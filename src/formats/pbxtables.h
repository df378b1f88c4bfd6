#pragma once
// Call types and call rights of an exchange: the rows, the two tables, their copies in the
// current-format key of the settings store and their master copy in data/pbx.xml.
#include "app/vltemplate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace wdorn {

class SettingsStore;

// Failure of a format storage operation; the message names what failed.
class HdgsError : public std::runtime_error {
public:
    explicit HdgsError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Call type captions, indexed by callType 0..4.
const QStringList &CallTypeCaptions();
constexpr int CallTypeCount = 5;
inline bool IsValidCallType(qint64 callType) { return callType >= 0 && callType < CallTypeCount; }

class TCallTypeItem {
public:
    QString MachineName;
    QString strCallTypeId;
    int callType = 0;
    QString strMemo = QStringLiteral("默认计费");
    bool BCount = true;

    // Names and memo without case, callType and BCount exact.
    bool operator==(const TCallTypeItem &other) const;
};

class TCallRightItem {
public:
    QString MachineName;
    int CallRight = 0;
    QString strMemo;

    bool operator==(const TCallRightItem &other) const;
};

// The rows of the two tables, owned by them: call types in a plain owning list, call rights in a
// keyed one whose entry text is the row's strMemo.
using TvlCallTypeList = TvlList<TCallTypeItem>;
using TvlCallRightList = TvlStringList<TCallRightItem>;

// Key of the current format and its table subkeys in the settings store (HKLM).
QString HdgsRegPath();
QString CallTypeRegPath();
QString CallRightRegPath();

// The pbx.xml file of a data folder; created with the empty skeleton when missing.
QString PbxXmlPath(const QString &dataFolder);
QByteArray PbxXmlSkeleton();
void EnsurePbxXml(const QString &dataFolder);

// Common part of both tables: rows, store subkeys "0", "1", ... and the pbx.xml section. A copy of
// a table holds copies of its rows.
template <class Item, class List>
class TPbxTable {
public:
    TPbxTable() = default;
    TPbxTable(const TPbxTable &other) { copyRows(other); }
    TPbxTable &operator=(const TPbxTable &other)
    {
        if (&other != this) {
            m_rows.Clear();
            copyRows(other);
        }
        return *this;
    }
    virtual ~TPbxTable() = default;

    int Count() const { return m_rows.Count(); }
    const Item *GetItem(int index) const;
    Item *GetItem(int index);
    void Delete(int index) { m_rows.Delete(index); }
    void Clear() { m_rows.Clear(); }
    bool Contains(const Item &row) const;
    // Appends a copy unless an equal row is present.
    void Add(const Item &row);
    const List &Rows() const { return m_rows; }

    // Rows of the table's subkeys in numeric order of their names, MachineName empty.
    void LoadFromRegistry(const SettingsStore &store);
    // Replaces the subkeys by the exchange's rows of pbx.xml (the rows in memory are replaced by
    // them too); true when at least one row was written. Raises HdgsError or SettingsError.
    bool SaveToRegistry(SettingsStore &store, const QString &machineName, const QString &dataFolder);

    // pbx.xml operations; they raise HdgsError when the file cannot be read, parsed or saved.
    bool LoadFromXml(const QString &machineName, const QString &dataFolder);
    bool SaveToXml(const QString &machineName, const QString &dataFolder);
    void DeleteFromXml(const QString &machineName, const QString &dataFolder);
    void CopyXmlRows(const QString &fromName, const QString &toName, const QString &dataFolder);

protected:
    // How a loaded row enters the table (call types skip equal rows, call rights keep them).
    virtual void AddLoaded(const Item &row) = 0;
    // Appends a copy of the row, equal or not.
    void Append(const Item &row);
    const Item &Row(int index) const { return *GetItem(index); }
    List m_rows;

private:
    void copyRows(const TPbxTable &other)
    {
        for (int i = 0; i < other.Count(); ++i)
            Append(other.Row(i));
    }
};

class TPBXCallType : public TPbxTable<TCallTypeItem, TvlCallTypeList> {
public:
    // Empties the rows and adds each row of other; assigning to itself does nothing.
    void Assign(const TPBXCallType &other);
    // First row whose strCallTypeId equals id exactly; null for an empty id or no match.
    const TCallTypeItem *FindByCallTypeId(const QString &id) const;

protected:
    void AddLoaded(const TCallTypeItem &row) override { Add(row); }
};

class TPBXCallRight : public TPbxTable<TCallRightItem, TvlCallRightList> {
public:
    // Copies every row of other, without the duplicate test; assigning to itself does nothing.
    void Assign(const TPBXCallRight &other);
    int IndexOfCallRight(int level) const;
    // The descriptions in row order.
    void AssignTo(QStringList &list) const;

protected:
    void AddLoaded(const TCallRightItem &row) override { Append(row); }
};

} // namespace wdorn
