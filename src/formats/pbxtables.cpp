/*
 * Keeps the call types and call rights of an exchange in memory and moves them between pbx.xml,
 * where rows of several exchanges sit side by side, and the settings store. TPbxTable carries the
 * common flow: RowTraits names the places, the readRow and writeRow overloads convert one row, and
 * AddLoaded decides what happens to equal rows. Each XML operation parses the file afresh, and a
 * change writes it back whole. SaveToRegistry fills the store from pbx.xml, not from the rows in
 * memory, so edits must go through SaveToXml first.
 */
#include "formats/pbxtables.h"

#include "platform/settingsstore.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <algorithm>

namespace wdorn {

// what() carries the message as UTF-8, while m_message keeps the QString for callers that show it.
HdgsError::HdgsError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

const QStringList &CallTypeCaptions()
{
    // The position is the callType value, so the order is fixed and the number of entries must
    // match CallTypeCount.
    static const QStringList captions = {
        QStringLiteral("出局电话"), QStringLiteral("外部来话"), QStringLiteral("内线电话"),
        QStringLiteral("叫醒电话"), QStringLiteral("其它电话"),
    };
    return captions;
}

// Used for exchange names as well as row texts, so "PBX1" and "pbx1" are the same exchange
// throughout.
static bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool TCallTypeItem::operator==(const TCallTypeItem &o) const
{
    return sameText(MachineName, o.MachineName) && sameText(strCallTypeId, o.strCallTypeId)
        && sameText(strMemo, o.strMemo) && callType == o.callType && BCount == o.BCount;
}

bool TCallRightItem::operator==(const TCallRightItem &o) const
{
    return sameText(MachineName, o.MachineName) && sameText(strMemo, o.strMemo)
        && CallRight == o.CallRight;
}

QString HdgsRegPath() { return QStringLiteral("SoftWare\\VelmoraSoft\\HuaDanGeShi"); }
QString CallTypeRegPath() { return HdgsRegPath() + QStringLiteral("\\CallType"); }
QString CallRightRegPath() { return HdgsRegPath() + QStringLiteral("\\CallRight"); }

QString PbxXmlPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("pbx.xml"));
}

// Has to contain the two section elements named in RowTraits, because openPbxXml refuses a file
// without them.
QByteArray PbxXmlSkeleton()
{
    return QByteArrayLiteral("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>"
                             " <PBXINFO>         "
                             "   <PbxCallType>   "
                             "   </PbxCallType>  "
                             "   <PbxCallRight>  "
                             "   </PbxCallRight> "
                             "   <PbxFormat>     "
                             "   </PbxFormat>    "
                             " </PBXINFO>        ");
}

static void saveFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves the previous pbx.xml as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw HdgsError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path),
                                                                   file.errorString()));
}

void EnsurePbxXml(const QString &dataFolder)
{
    const QString path = PbxXmlPath(dataFolder);
    // An existing file is left alone, whatever it contains; its content is checked when openPbxXml
    // parses it.
    if (QFile::exists(path))
        return;
    if (!QDir().mkpath(dataFolder))
        throw HdgsError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(dataFolder)));
    saveFile(path, PbxXmlSkeleton());
}

namespace {

// What differs between the two kinds of row.
template <class Item> struct RowTraits;

// The element name is used only when rows are written; loading and removing go by the MachineName
// attribute and take child elements of any name.
template <> struct RowTraits<TCallTypeItem> {
    static QString section() { return QStringLiteral("PbxCallType"); }
    static QString element() { return QStringLiteral("TypeRow"); }
    static QString regPath() { return CallTypeRegPath(); }
    static QString deleteError() { return QStringLiteral("Delete CallType_REG_PATH Fail"); }
};

template <> struct RowTraits<TCallRightItem> {
    static QString section() { return QStringLiteral("PbxCallRight"); }
    static QString element() { return QStringLiteral("RightRow"); }
    static QString regPath() { return CallRightRegPath(); }
    static QString deleteError() { return QStringLiteral("Delete CallRight_REG_PATH Fail"); }
};

// Surrounding blanks are accepted, so " 3 " reads as 3. A missing attribute gives an empty text,
// which is not a number and raises HdgsError.
int xmlInteger(const QDomElement &e, const QString &name)
{
    bool ok = false;
    const int value = e.attribute(name).trimmed().toInt(&ok);
    if (!ok)
        throw HdgsError(QStringLiteral("pbx.xml: '%1' is not a valid integer value of %2")
                            .arg(e.attribute(name), name));
    return value;
}

// Accepts true and false in any case, or an integer where anything but 0 is true: "TRUE" and "2"
// give true, "0" gives false. An empty or missing value raises HdgsError.
bool xmlBool(const QDomElement &e, const QString &name)
{
    const QString text = e.attribute(name).trimmed();
    if (sameText(text, QStringLiteral("true")))
        return true;
    if (sameText(text, QStringLiteral("false")))
        return false;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw HdgsError(QStringLiteral("pbx.xml: '%1' is not a valid boolean value of %2").arg(text, name));
    return value != 0;
}

// Rows with a call type outside 0..4 are refused: the rating indexes the captions by it.
bool readRow(const QDomElement &e, TCallTypeItem &row)
{
    row.MachineName = e.attribute(QStringLiteral("MachineName"));
    row.strCallTypeId = e.attribute(QStringLiteral("strCallTypeId"));
    row.callType = xmlInteger(e, QStringLiteral("callType"));
    row.BCount = xmlBool(e, QStringLiteral("BCount"));
    row.strMemo = e.attribute(QStringLiteral("strMemo"));
    // An out-of-range number drops only this row, whereas text that is no number has already
    // raised an error in xmlInteger and ended the whole load.
    if (!IsValidCallType(row.callType)) {
        qWarning("pbx.xml: call type %d of record id '%s' is outside 0..4; the row is ignored",
                 row.callType, qUtf8Printable(row.strCallTypeId));
        return false;
    }
    return true;
}

bool readRow(const QDomElement &e, TCallRightItem &row)
{
    row.MachineName = e.attribute(QStringLiteral("MachineName"));
    row.CallRight = xmlInteger(e, QStringLiteral("CallRight"));
    row.strMemo = e.attribute(QStringLiteral("strMemo"));
    return true;
}

// Numbers and booleans are written in the forms that xmlInteger and xmlBool read back.
void writeRow(QDomElement &e, const TCallTypeItem &row)
{
    e.setAttribute(QStringLiteral("MachineName"), row.MachineName);
    e.setAttribute(QStringLiteral("strCallTypeId"), row.strCallTypeId);
    e.setAttribute(QStringLiteral("callType"), QString::number(row.callType));
    e.setAttribute(QStringLiteral("BCount"), row.BCount ? QStringLiteral("true") : QStringLiteral("false"));
    e.setAttribute(QStringLiteral("strMemo"), row.strMemo);
}

void writeRow(QDomElement &e, const TCallRightItem &row)
{
    e.setAttribute(QStringLiteral("MachineName"), row.MachineName);
    e.setAttribute(QStringLiteral("CallRight"), QString::number(row.CallRight));
    e.setAttribute(QStringLiteral("strMemo"), row.strMemo);
}

// MachineName is not stored under the key and stays as the caller passed it. Missing values fall
// back to call type 0 and BCount true.
bool readRow(const SettingsStore &store, const QString &key, TCallTypeItem &row)
{
    row.strCallTypeId = store.readString(key, QStringLiteral("strCallTypeId"), QString());
    // Kept as 64 bits until the range test: 4294967296 cut to an int would become 0 and pass as a
    // valid call type.
    const qint64 type = store.readInteger(key, QStringLiteral("callType"), 0);
    // The fallback is the memo a new TCallTypeItem starts with, so the default text is defined in
    // one place.
    row.strMemo = store.readString(key, QStringLiteral("strMemo"), row.strMemo);
    row.BCount = store.readInteger(key, QStringLiteral("BCount"), 1) != 0;
    if (!IsValidCallType(type)) {
        qWarning("Settings store: call type %lld of record id '%s' is outside 0..4; the row is ignored",
                 type, qUtf8Printable(row.strCallTypeId));
        return false;
    }
    row.callType = int(type);
    return true;
}

bool readRow(const SettingsStore &store, const QString &key, TCallRightItem &row)
{
    row.CallRight = int(store.readInteger(key, QStringLiteral("CallRight"), 0));
    row.strMemo = store.readString(key, QStringLiteral("strMemo"), QString());
    return true;
}

void writeRow(SettingsStore &store, const QString &key, const TCallTypeItem &row)
{
    store.writeString(key, QStringLiteral("strCallTypeId"), row.strCallTypeId);
    store.writeInteger(key, QStringLiteral("callType"), row.callType);
    store.writeString(key, QStringLiteral("strMemo"), row.strMemo);
    store.writeInteger(key, QStringLiteral("BCount"), row.BCount ? 1 : 0);
}

void writeRow(SettingsStore &store, const QString &key, const TCallRightItem &row)
{
    store.writeInteger(key, QStringLiteral("CallRight"), row.CallRight);
    store.writeString(key, QStringLiteral("strMemo"), row.strMemo);
}

// Names "0", "1", ... in numeric order; other names after them in text order.
QStringList rowKeysInOrder(const SettingsStore &store, const QString &key)
{
    QStringList names = store.subKeys(key);
    // Plain text order would put "10" before "2" and so change the row order once a table has more
    // than ten rows. Here "x", "10", "2" become "2", "10", "x".
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        bool okA = false;
        bool okB = false;
        const qlonglong na = a.toLongLong(&okA);
        const qlonglong nb = b.toLongLong(&okB);
        if (okA && okB)
            return na < nb;
        // Exactly one of the names is a number; it goes first.
        if (okA != okB)
            return okA;
        return a < b;
    });
    return names;
}

// QDom objects are handles to a shared tree, so section points into doc, and changes made through
// it are part of what savePbxXml writes.
struct PbxDocument {
    QString path;
    QDomDocument doc;
    QDomElement section;
};

// Returns a document whose section is never null; a file that cannot be read or parsed, or that
// lacks the section, raises HdgsError. Callers can therefore use section without a test.
PbxDocument openPbxXml(const QString &dataFolder, const QString &sectionName)
{
    EnsurePbxXml(dataFolder);
    PbxDocument d;
    d.path = PbxXmlPath(dataFolder);
    QFile file(d.path);
    if (!file.open(QIODevice::ReadOnly))
        throw HdgsError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(d.path), file.errorString()));
    QString message;
    int line = 0;
    int column = 0;
    if (!d.doc.setContent(file.readAll(), &message, &line, &column))
        throw HdgsError(QStringLiteral("%1 is not a valid XML file (line %2, column %3: %4)")
                            .arg(QDir::toNativeSeparators(d.path))
                            .arg(line)
                            .arg(column)
                            .arg(message));
    // Only direct children of the root element are searched.
    d.section = d.doc.documentElement().firstChildElement(sectionName);
    if (d.section.isNull())
        throw HdgsError(QStringLiteral("%1 has no %2 element").arg(QDir::toNativeSeparators(d.path), sectionName));
    return d;
}

// Attributes in a fixed order (the DOM keeps them in a hash, whose order changes from run to run):
// the rows' own order first, any other attribute after them by name.
int attributeRank(const QString &name)
{
    static const QStringList order = {QStringLiteral("MachineName"), QStringLiteral("strCallTypeId"),
                                      QStringLiteral("callType"), QStringLiteral("CallRight"),
                                      QStringLiteral("BCount"), QStringLiteral("strMemo")};
    const int i = int(order.indexOf(name));
    // Unknown names share the rank after the last known one: strMemo has 5, any other attribute 6,
    // and the caller's sort then orders those by name.
    return i < 0 ? int(order.size()) : i;
}

// Writes the element and, by recursion, everything below it. Sorting the attributes first makes
// the same content give the same bytes on each save.
void writeElement(QXmlStreamWriter &w, const QDomElement &e)
{
    w.writeStartElement(e.tagName());
    const QDomNamedNodeMap attributes = e.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int ra = attributeRank(a);
        const int rb = attributeRank(b);
        return ra != rb ? ra < rb : a < b;
    });
    for (const QString &name : std::as_const(names))
        w.writeAttribute(name, e.attribute(name));
    // Whitespace-only text is left out because the writer indents by itself; keeping the old
    // indentation would add to it with every save. Only elements and non-blank text are carried
    // over.
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            writeElement(w, n.toElement());
        else if (n.isText() && !n.nodeValue().trimmed().isEmpty())
            w.writeCharacters(n.nodeValue());
    }
    w.writeEndElement();
}

QByteArray pbxXmlBytes(const QDomDocument &doc)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    // The second argument writes standalone="yes", as in the skeleton.
    w.writeStartDocument(QStringLiteral("1.0"), true);
    writeElement(w, doc.documentElement());
    w.writeEndDocument();
    return out;
}

void savePbxXml(const PbxDocument &d)
{
    saveFile(d.path, pbxXmlBytes(d.doc));
}

// Removes the rows of one exchange and leaves those of the others. Text nodes turn into null
// elements and are passed over.
void removeRows(QDomElement &section, const QString &machineName)
{
    for (QDomNode node = section.lastChild(); !node.isNull();) {
        // Fetched before the removal, since a removed node no longer has siblings to continue
        // from.
        const QDomNode previous = node.previousSibling();
        const QDomElement e = node.toElement();
        if (!e.isNull() && sameText(e.attribute(QStringLiteral("MachineName")), machineName))
            section.removeChild(node);
        node = previous;
    }
}

} // namespace

namespace {

// The row objects of the two list kinds, and how a row is added to each.
template <class T>
T *rowOf(const TvlList<T> &list, int index)
{
    return list.Items(index);
}
template <class T>
T *rowOf(const TvlStringList<T> &list, int index)
{
    return list.Objects(index);
}
void appendRow(TvlCallTypeList &list, const TCallTypeItem &row)
{
    // The list owns its rows, so it gets a heap copy and the caller's row stays independent.
    list.Add(new TCallTypeItem(row));
}
void appendRow(TvlCallRightList &list, const TCallRightItem &row)
{
    list.Add(row.strMemo, new TCallRightItem(row));
}

} // namespace

template <class Item, class List>
const Item *TPbxTable<Item, List>::GetItem(int index) const
{
    // An index outside 0..Count()-1 gives null. Row() dereferences this result without a test, so
    // its callers must keep the index in range.
    return index >= 0 && index < Count() ? rowOf(m_rows, index) : nullptr;
}

template <class Item, class List>
Item *TPbxTable<Item, List>::GetItem(int index)
{
    return index >= 0 && index < Count() ? rowOf(m_rows, index) : nullptr;
}

// Compares with the rows' operator==, which ignores the case of texts but includes MachineName:
// the same call type under two exchange names counts as two rows.
template <class Item, class List>
bool TPbxTable<Item, List>::Contains(const Item &row) const
{
    for (int i = 0; i < Count(); ++i)
        if (Row(i) == row)
            return true;
    return false;
}

template <class Item, class List>
void TPbxTable<Item, List>::Append(const Item &row)
{
    appendRow(m_rows, row);
}

template <class Item, class List>
void TPbxTable<Item, List>::Add(const Item &row)
{
    if (!Contains(row))
        Append(row);
}

template <class Item, class List>
void TPbxTable<Item, List>::LoadFromRegistry(const SettingsStore &store)
{
    // Cleared before the key is tested, so a missing key leaves an empty table rather than the
    // previous rows.
    m_rows.Clear();
    const QString key = RowTraits<Item>::regPath();
    if (!store.keyExists(key))
        return;
    for (const QString &name : rowKeysInOrder(store, key)) {
        // A new item for each subkey, so a value missing there takes its default and not the one
        // of the row before.
        Item row;
        if (readRow(store, key + QLatin1Char('\\') + name, row))
            AddLoaded(row);
    }
}

template <class Item, class List>
bool TPbxTable<Item, List>::SaveToRegistry(SettingsStore &store, const QString &machineName, const QString &dataFolder)
{
    const QString key = RowTraits<Item>::regPath();
    // The old subkeys go first: writing three rows over five would otherwise leave "3" and "4"
    // behind, and the next load would pick them up.
    if (store.keyExists(key) && !store.deleteKey(key))
        throw HdgsError(RowTraits<Item>::deleteError());
    LoadFromXml(machineName, dataFolder);
    // The key is created even when the exchange has no rows; the result is then false.
    store.createKey(key);
    // Numbering from 0 without gaps lets rowKeysInOrder restore this order on loading.
    for (int i = 0; i < Count(); ++i)
        writeRow(store, key + QLatin1Char('\\') + QString::number(i), Row(i));
    return !m_rows.IsEmpty();
}

// Replaces the rows in memory by those of one exchange, in file order. The result is true even
// when none match; failures are raised as HdgsError, in which case the table is left empty or
// partly filled.
template <class Item, class List>
bool TPbxTable<Item, List>::LoadFromXml(const QString &machineName, const QString &dataFolder)
{
    m_rows.Clear();
    const PbxDocument d = openPbxXml(dataFolder, RowTraits<Item>::section());
    for (QDomElement e = d.section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (!sameText(e.attribute(QStringLiteral("MachineName")), machineName))
            continue;
        Item row;
        // AddLoaded is virtual: call types drop a row equal to one already loaded, call rights
        // keep it.
        if (readRow(e, row))
            AddLoaded(row);
    }
    return true;
}

template <class Item, class List>
bool TPbxTable<Item, List>::SaveToXml(const QString &machineName, const QString &dataFolder)
{
    // An empty table changes nothing in the file, so the rows stored for this exchange stay.
    // DeleteFromXml is the way to remove them.
    if (m_rows.IsEmpty())
        return false;
    PbxDocument d = openPbxXml(dataFolder, RowTraits<Item>::section());
    // Old rows are removed before the new ones are appended, so saving replaces the exchange's
    // rows, which move to the end of the section.
    removeRows(d.section, machineName);
    for (int i = 0; i < Count(); ++i) {
        Item &row = *GetItem(i);
        // Also changes the rows in memory: after saving, they belong to machineName whatever
        // exchange they were loaded from.
        row.MachineName = machineName;
        QDomElement e = d.doc.createElement(RowTraits<Item>::element());
        writeRow(e, row);
        d.section.appendChild(e);
    }
    savePbxXml(d);
    return true;
}

template <class Item, class List>
void TPbxTable<Item, List>::DeleteFromXml(const QString &machineName, const QString &dataFolder)
{
    PbxDocument d = openPbxXml(dataFolder, RowTraits<Item>::section());
    removeRows(d.section, machineName);
    // The file is written again even when no row matched.
    savePbxXml(d);
}

template <class Item, class List>
void TPbxTable<Item, List>::CopyXmlRows(const QString &fromName, const QString &toName, const QString &dataFolder)
{
    // With equal names, the deletion below would remove the very rows to be copied.
    if (sameText(fromName, toName))
        return;
    // Needed on its own because SaveToXml does nothing for an empty table: when fromName has no
    // rows, toName must still end up without any. Afterwards the table in memory holds the copied
    // rows under toName.
    DeleteFromXml(toName, dataFolder);
    LoadFromXml(fromName, dataFolder);
    SaveToXml(toName, dataFolder);
}

// The member functions are defined in this file, so other sources can link only to the tables
// instantiated here. A further row kind needs its own line, a RowTraits specialization and its
// readRow, writeRow and appendRow overloads.
template class TPbxTable<TCallTypeItem, TvlCallTypeList>;
template class TPbxTable<TCallRightItem, TvlCallRightList>;

void TPBXCallType::Assign(const TPBXCallType &other)
{
    // Without this test, Clear() would destroy the rows about to be copied.
    if (&other == this)
        return;
    m_rows.Clear();
    // Add skips equal rows, unlike the copy assignment of the base class, which appends each one.
    for (int i = 0; i < other.Count(); ++i)
        Add(other.Row(i));
}

// The comparison is case-sensitive, unlike operator==, so "a1" does not find "A1". The pointer
// refers to a row owned by the table and must not be kept past a change of the rows.
const TCallTypeItem *TPBXCallType::FindByCallTypeId(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    // Looked up for every parsed line: ids are a few characters, compared in place.
    const qsizetype n = id.size();
    const QChar *want = id.constData();
    for (int i = 0; i < Count(); ++i) {
        const TCallTypeItem &row = Row(i);
        // The length test comes first because std::equal reads n characters from the row's text.
        if (row.strCallTypeId.size() == n && std::equal(want, want + n, row.strCallTypeId.constData()))
            return &row;
    }
    return nullptr;
}

void TPBXCallRight::Assign(const TPBXCallRight &other)
{
    if (&other == this)
        return;
    // Called by name for the base class, whose copy goes through Append and so keeps duplicates
    // and row order.
    TPbxTable::operator=(other);
}

// Returns the first row with this level, or -1 when there is none; callers must test for -1 before
// using it as an index.
int TPBXCallRight::IndexOfCallRight(int level) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Row(i).CallRight == level)
            return i;
    }
    return -1;
}

// Each row gives one entry, empty memos included, so a position in the list equals the row index
// that IndexOfCallRight returns.
void TPBXCallRight::AssignTo(QStringList &list) const
{
    list.clear();
    for (int i = 0; i < Count(); ++i)
        list.append(Row(i).strMemo);
}

} // namespace wdorn
