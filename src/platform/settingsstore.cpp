/*
 * Keeps a tree of keys and typed values in memory and mirrors it in one text file per store. Reads
 * lock the store, reload the tree if the file's stamp differs from the remembered one, and look
 * the key up. Changes are closures run on the tree's root: outside a batch they run under the file
 * lock and are saved at once, inside one they alter only the memory tree and are queued until the
 * outermost endBatch. Queued closures may run again on a freshly loaded tree, so they must own
 * their data. Locks are taken in the order store mutex, per-path mutex, lock file.
 */
#include "platform/settingsstore.h"

#include "platform/folders.h"
#include "platform/textcodec.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

// File format (UTF-8 text):
//   ; comment
//   [Key\Path\Components]
//   Name=str:text        text value; "\" escapes: \\ \n \r \t \xHH
//   Count=int:9600       integer value
//   Blob=bin:0a1bff      binary value, hex
//   @=str:...            the default value (empty name)
// In value names "\" escapes as well: "\=" is an "=", "\@" a leading "@", and leading or trailing
// blanks are written as \x20. Key components escape "%", "[", "]", control characters and leading or
// trailing blanks as %XX. The section "[]" holds the values of the root key.

namespace wdorn {

namespace {

// One named value. Only the field that belongs to the type is filled and the others keep their
// defaults, which lets sameContent compare all of them without looking at the type first.
struct Value {
    QString name;
    SettingsStore::ValueType type = SettingsStore::ValueType::None;
    QString text;
    qint64 integer = 0;
    QByteArray binary;

    // Leaves the name out: setValueOp has already matched it regardless of case, and
    // Node::sameContent compares it separately.
    bool sameContent(const Value &o) const
    {
        return type == o.type && text == o.text && integer == o.integer && binary == o.binary;
    }
};

// Look-ups ignore case, while the spelling of the first writer is what stays stored.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A key with its values and subkeys, both in file order. Children are held by pointer so that a
// Node keeps its address when the vector grows; parse relies on this for its index of raw
// pointers.
struct Node {
    QString name;
    QList<Value> values;
    std::vector<std::unique_ptr<Node>> children;

    Node *child(const QString &n) const
    {
        for (const auto &c : children) {
            if (sameName(c->name, n))
                return c.get();
        }
        return nullptr;
    }
    // Sets *created only when a node is made and never resets it, so ensureNode can pass one flag
    // down a whole path and find it true if any level was new.
    Node *ensureChild(const QString &n, bool *created = nullptr)
    {
        if (Node *c = child(n))
            return c;
        children.push_back(std::make_unique<Node>());
        children.back()->name = n;
        if (created)
            *created = true;
        return children.back().get();
    }
    // Returns -1 when no value has the name; an empty name finds the default value.
    int valueIndex(const QString &n) const
    {
        for (int i = 0; i < values.size(); ++i) {
            if (sameName(values.at(i).name, n))
                return i;
        }
        return -1;
    }
    // Deep copy, needed because the owning child pointers make a Node impossible to copy by
    // assignment.
    std::unique_ptr<Node> clone() const
    {
        auto n = std::make_unique<Node>();
        n->name = name;
        n->values = values;
        for (const auto &c : children)
            n->children.push_back(c->clone());
        return n;
    }
    // Stricter than a look-up: order and exact spelling count, so a tree that differs only in the
    // case of a name is a change worth saving.
    bool sameContent(const Node &o) const
    {
        if (values.size() != o.values.size() || children.size() != o.children.size())
            return false;
        for (int i = 0; i < values.size(); ++i) {
            if (values.at(i).name != o.values.at(i).name || !values.at(i).sameContent(o.values.at(i)))
                return false;
        }
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i]->name != o.children[i]->name || !children[i]->sameContent(*o.children[i]))
                return false;
        }
        return true;
    }
};

// Accepts both slashes and drops empty parts, so "\A//B\" gives A, B. An empty path gives no parts
// and thereby stands for the root in every function that walks the list.
QStringList splitPath(const QString &key)
{
    QStringList parts;
    QString current;
    for (const QChar c : key) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/')) {
            if (!current.isEmpty())
                parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// Returns null as soon as one level is missing and creates nothing; the pointer holds only until
// the tree is next loaded or altered.
Node *findNode(Node &root, const QString &key)
{
    Node *n = &root;
    for (const QString &part : splitPath(key)) {
        n = n->child(part);
        if (!n)
            return nullptr;
    }
    return n;
}

Node *ensureNode(Node &root, const QString &key, bool *created = nullptr)
{
    // The depth is checked before the first node is made, so a refused path leaves the tree
    // untouched.
    const QStringList parts = splitPath(key);
    if (parts.size() > SettingsStore::kMaxKeyDepth)
        throw SettingsError(QStringLiteral("Settings key \"%1\" is nested deeper than %2 levels")
                                .arg(parts.join(QLatin1Char('\\')).left(200))
                                .arg(SettingsStore::kMaxKeyDepth));
    Node *n = &root;
    for (const QString &part : parts)
        n = n->ensureChild(part, created);
    return n;
}

QString displayPath(const QString &key)
{
    return splitPath(key).join(QLatin1Char('\\'));
}

// ---- escaping -------------------------------------------------------------------------------

QString hex2(ushort c)
{
    // Pads to two digits because both unescape functions read exactly two; callers pass only codes
    // below 0x80, so a third digit cannot arise.
    return QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0'));
}

// Names need more escapes than texts: a bare "=" would end the name, and a leading "@", ";", "#"
// or "[" would make parse take the line for a default value, a comment or a key. The name "@a=b "
// is written as "\@a\=b\x20".
QString escapeText(const QString &s, bool isName)
{
    QString out;
    out.reserve(s.size() + 8);
    const int last = int(s.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const QChar c = s.at(i);
        const ushort u = c.unicode();
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f)
            out += QLatin1String("\\x") + hex2(u);
        else if (isName && c == QLatin1Char('='))
            out += QLatin1String("\\=");
        else if (isName && i == 0 && (c == QLatin1Char('@') || c == QLatin1Char(';') || c == QLatin1Char('#')
                                      || c == QLatin1Char('[')))
            out += QLatin1Char('\\') + c;
        else if (isName && c.isSpace() && u < 0x80 && (i == 0 || i == last))
            out += QLatin1String("\\x") + hex2(u);
        else if (!isName && c.isSpace() && u < 0x80 && i == last)
            out += QLatin1String("\\x") + hex2(u);  // keeps trailing blanks visible and intact
        else
            out += c;
    }
    return out;
}

// Returns false for a backslash at the end or an unreadable \x escape; *out then holds only the
// part decoded so far. Any other escaped character stands for itself, which covers "\\", "\=" and
// "\@".
bool unescapeText(QStringView s, QString *out)
{
    out->clear();
    out->reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('\\')) {
            out->append(c);
            continue;
        }
        if (++i >= s.size())
            return false;
        const QChar e = s.at(i);
        if (e == QLatin1Char('n')) {
            out->append(QLatin1Char('\n'));
        } else if (e == QLatin1Char('r')) {
            out->append(QLatin1Char('\r'));
        } else if (e == QLatin1Char('t')) {
            out->append(QLatin1Char('\t'));
        } else if (e == QLatin1Char('x')) {
            bool ok = false;
            // mid() shortens silently at the end of the text, so "\x4" would convert as 4. The
            // length test catches it: with i at the x, i + 2 is 3 and the size is 3. For "\x41"
            // the size is 4 and the result is "A".
            const int v = s.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok || i + 2 >= s.size())
                return false;
            out->append(QChar(v));
            i += 2;
        } else {
            out->append(e);
        }
    }
    return true;
}

// "%" is escaped too, so that decoding is unambiguous: "50% [a]" becomes "50%25 %5ba%5d". Blanks
// inside the name stay as they are.
QString escapeComponent(const QString &s)
{
    QString out;
    const int last = int(s.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const QChar c = s.at(i);
        const ushort u = c.unicode();
        if (c == QLatin1Char('%') || c == QLatin1Char('[') || c == QLatin1Char(']') || u < 0x20 || u == 0x7f
            || (c.isSpace() && u < 0x80 && (i == 0 || i == last)))
            out += QLatin1Char('%') + hex2(u);
        else
            out += c;
    }
    return out;
}

// Unlike unescapeText this cannot fail: a "%" without a readable two-digit code behind it is kept
// literally, so a hand-written "50%" stays "50%".
QString unescapeComponent(QStringView s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('%') && i + 2 < s.size()) {
            bool ok = false;
            const int v = s.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(QChar(v));
                i += 2;
                continue;
            }
        }
        out.append(s.at(i));
    }
    return out;
}

// ---- serialising ----------------------------------------------------------------------------

void writeNode(const Node &node, const QString &path, bool isTop, QString &out)
{
    // A key with subkeys and no values is implied by the subkeys' lines.
    if (isTop ? !node.values.isEmpty() : (!node.values.isEmpty() || node.children.empty())) {
        // The header counts as text already written, so a blank line separates it from the first
        // section too.
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        // The top node has an empty path and gives "[]", which parse leads back to its root
        // because it skips empty parts.
        out += QLatin1Char('[') + path + QLatin1String("]\n");
        // The "@" for an empty name is written without a backslash; a value really named "@" goes
        // through escapeText and comes out as "\@", so the two stay distinct.
        for (const Value &v : node.values) {
            out += v.name.isEmpty() ? QStringLiteral("@") : escapeText(v.name, true);
            switch (v.type) {
            case SettingsStore::ValueType::Integer:
                out += QLatin1String("=int:") + QString::number(v.integer);
                break;
            case SettingsStore::ValueType::Binary:
                out += QLatin1String("=bin:") + QString::fromLatin1(v.binary.toHex());
                break;
            default:
                out += QLatin1String("=str:") + escapeText(v.text, false);
                break;
            }
            out += QLatin1Char('\n');
        }
    }
    for (const auto &c : node.children) {
        // Children of the top node start the path without a backslash. Only the new component is
        // escaped, as the path so far already is.
        const QString childPath = path.isEmpty() ? escapeComponent(c->name)
                                                 : path + QLatin1Char('\\') + escapeComponent(c->name);
        writeNode(*c, childPath, false, out);
    }
}

// Paths are relative to top, whose own name is not written in any section line. This is what lets
// importKey place an exported key under a different one.
QByteArray serialise(const Node &top, const QString &header)
{
    QString out = header;
    writeNode(top, QString(), true, out);
    return out.toUtf8();
}

// Parses text of the store's format into root. Returns the number of lines that could not be read
// (they are skipped); *error names the first one.
int parse(const QByteArray &bytes, Node &root, QString *error)
{
    // The root passed in must be empty: the look-up indexes below start empty and would not know
    // of nodes or values already there, so these would be doubled. Both callers pass a fresh Node.
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Excess size throws instead of counting as a bad line, so nothing of such a text is used.
    if (data.size() > SettingsStore::kMaxFileBytes)
        throw SettingsError(QStringLiteral("The settings text is larger than %1 MB: refused").arg(SettingsStore::kMaxFileBytes >> 20));
    const QString text = decodeLocalText(data);
    // The key that receives the values, or null after a key line that could not be read.
    Node *current = &root;
    int bad = 0;
    int lineNo = 0;
    // Look-ups by case-folded name, so that many values or subkeys of one key stay linear.
    QHash<const Node *, QSet<QString>> valueNames;
    // Outer key is the parent node, inner key the case-folded subkey name.
    QHash<const Node *, QHash<QString, Node *>> childNames;
    // Counts every bad line but words only the first one; the caller may pass a null error.
    const auto fail = [&](const QString &why) {
        if (bad++ == 0 && error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
    };
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNo;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The trimmed view serves only to recognise blank lines, comments and key lines. Values
        // are cut from the untrimmed line, since a blank after "str:" belongs to the text.
        const QStringView t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            if (!t.endsWith(QLatin1Char(']'))) {
                fail(QStringLiteral("unterminated key"));
                // Without this the values that follow would land in the key read before.
                current = nullptr;
                continue;
            }
            const auto parts = t.mid(1, t.size() - 2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
            if (parts.size() > SettingsStore::kMaxKeyDepth) {
                fail(QStringLiteral("key nested deeper than %1 levels").arg(SettingsStore::kMaxKeyDepth));
                current = nullptr;
                continue;
            }
            // Every key line starts again at the root, as section paths are absolute within the
            // text. A key named twice continues the same node: "[A\B]" and "[a\C]" both end up
            // under the node spelled "A".
            current = &root;
            for (QStringView part : parts) {
                const QString name = unescapeComponent(part);
                // The reference points into the hash and is filled below; nothing may be inserted
                // into that hash before the assignment, or the reference could dangle.
                Node *&child = childNames[current][name.toCaseFolded()];
                if (!child) {
                    // Every subkey made here is in the index: a miss is a new subkey.
                    current->children.push_back(std::make_unique<Node>());
                    child = current->children.back().get();
                    child->name = name;
                }
                current = child;
            }
            continue;
        }
        if (!current)
            continue;  // values of an unreadable key line
        // Looks for the first "=" that is not escaped; a backslash also skips the character after
        // it. In "a\=b=str:x=y" the name part is "a\=b", and the later "=" belongs to the text.
        qsizetype eq = -1;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line.at(i) == QLatin1Char('\\')) {
                ++i;
            } else if (line.at(i) == QLatin1Char('=')) {
                eq = i;
                break;
            }
        }
        if (eq < 0) {
            fail(QStringLiteral("no \"=\""));
            continue;
        }
        Value v;
        const QStringView rawName = line.left(eq);
        // The raw form is compared, before unescaping, so that "\@" remains an ordinary name. An
        // empty raw name is refused, as the default value has to be written as "@".
        if (rawName == QLatin1String("@")) {
            v.name.clear();
        } else if (rawName.isEmpty() || !unescapeText(rawName, &v.name)) {
            fail(QStringLiteral("bad value name"));
            continue;
        }
        const QStringView rest = line.mid(eq + 1);
        bool ok = true;
        if (rest.startsWith(QLatin1String("str:"))) {
            v.type = SettingsStore::ValueType::Text;
            ok = unescapeText(rest.mid(4), &v.text);
        } else if (rest.startsWith(QLatin1String("int:"))) {
            v.type = SettingsStore::ValueType::Integer;
            // Text that is no number, or one beyond 64 bits, clears ok and the line is reported as
            // bad.
            v.integer = rest.mid(4).trimmed().toLongLong(&ok);
        } else if (rest.startsWith(QLatin1String("bin:"))) {
            v.type = SettingsStore::ValueType::Binary;
            const QByteArray hex = rest.mid(4).trimmed().toLatin1();
            // QByteArray::fromHex skips characters that are not hex digits, so the digits are
            // checked here: "0a1" fails on its odd length and "0g" on the g.
            ok = hex.size() % 2 == 0;
            for (char c : hex)
                ok = ok && std::isxdigit(static_cast<unsigned char>(c));
            v.binary = QByteArray::fromHex(hex);
        } else {
            ok = false;
        }
        if (!ok) {
            fail(QStringLiteral("bad value of \"%1\"").arg(v.name));
            continue;
        }
        // Folded names match the caseless look-up: after "Port" a line with "PORT" counts as a
        // repeat, since valueIndex could never reach it.
        QSet<QString> &names = valueNames[current];
        const QString folded = v.name.toCaseFolded();
        if (names.contains(folded)) {
            fail(QStringLiteral("value \"%1\" appears twice").arg(v.name));
            continue;  // the first one holds
        }
        names.insert(folded);
        current->values.append(v);
    }
    return bad;
}

// Tells whether the file is still the one that was read. All missing files share the default
// stamp, so a store without a file does not reload on each access. The inode helps because a save
// renames a new file into place, which can leave size and time alike.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const struct stat &st)
{
    FileStamp s;
    s.exists = true;
    s.size = st.st_size;
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

// Any failure of stat gives the same stamp as a missing file.
FileStamp stampOfPath(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampOf(st);
}

// Shared by all stores of the process; save() tests it before it touches the disk.
std::atomic<bool> g_failSaves{false};

// Must begin with ";" and end with a line break, so that parse skips it as a comment.
const QString kHeader = QStringLiteral(
    "; wdorn settings. Values: name=str:text, name=int:number, name=bin:hex; @ is the default value.\n");

using Op = std::function<bool(Node &root)>;  // returns whether it changed anything

// Entries are never removed, so the returned pointer stays valid without the registry mutex, which
// guards only the map.
QMutex *pathMutex(const QString &path)
{
    static QMutex registryMutex;
    static std::map<QString, std::unique_ptr<QMutex>> mutexes;
    QMutexLocker locker(&registryMutex);
    std::unique_ptr<QMutex> &m = mutexes[path];
    if (!m)
        m = std::make_unique<QMutex>();
    return m.get();
}

} // namespace

// ---- SettingsError --------------------------------------------------------------------------

SettingsError::SettingsError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString SettingsError::message() const
{
    return QString::fromStdString(what());
}

// ---- SettingsStore --------------------------------------------------------------------------

struct SettingsStore::Private {
    // Absolute, so a later change of the working directory does not move the store; it is also the
    // name under which pathMutex finds the shared mutex.
    QString path;
    // Guards everything below. Private's own methods do not take it: the public methods lock it
    // before calling them. It is not recursive, so a public method must not call another one while
    // holding it.
    mutable QMutex mutex;
    // Mutable, like the state around it, because a const read may have to reload the file.
    mutable Node root;
    mutable FileStamp stamp;
    mutable bool loaded = false;
    mutable bool damaged = false;  // the file on disk has lines that could not be read
    // Nesting level of open batches; only the step back to 0 saves.
    int batchDepth = 0;
    std::vector<Op> pending;
    // True once an operation of the batch altered the tree; without that an unchanged file needs
    // no save.
    bool pendingChanged = false;

    // Reloads when the file changed on disk since it was read. Not while a batch holds changes.
    void refresh() const
    {
        // An open batch works on the tree it began with, even if the file changes meanwhile;
        // saveBatch sorts that out at the end.
        if (batchDepth > 0 && loaded)
            return;
        if (loaded && stampOfPath(path) == stamp)
            return;
        load();
    }

    // Reads into local variables and hands them over only at the end, so an exception leaves the
    // former tree and stamp in place. A missing file is no error and gives an empty tree.
    void load() const
    {
        Node fresh;
        FileStamp s;
        bool bad = false;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            // The stamp is taken from the open handle, not the path. If another writer renames a
            // new file into place during the read, the stamp still describes the bytes read here,
            // and the next refresh sees the difference.
            struct stat st {};
            if (::fstat(f.handle(), &st) == 0)
                s = stampOf(st);
            if (f.size() > kMaxFileBytes)
                throw SettingsError(QStringLiteral("The settings file %1 is larger than %2 MB: refused; restore it from a backup")
                                        .arg(path)
                                        .arg(kMaxFileBytes >> 20));
            const QByteArray bytes = f.readAll();
            if (f.error() != QFileDevice::NoError)
                throw SettingsError(QStringLiteral("Cannot read the settings file %1: %2").arg(path, f.errorString()));
            QString error;
            if (parse(bytes, fresh, &error) > 0) {
                qWarning().noquote() << QStringLiteral("Settings file %1 is damaged (%2); the readable part is used")
                                            .arg(path, error);
                bad = true;
            }
        } else if (f.exists()) {
            // A file that exists but cannot be opened must not pass for an empty one, or the next
            // save would replace its content.
            throw SettingsError(QStringLiteral("Cannot read the settings file %1: %2").arg(path, f.errorString()));
        }
        // This replaces all nodes below the root, so Node and Value pointers obtained earlier are
        // invalid afterwards.
        root.values = std::move(fresh.values);
        root.children = std::move(fresh.children);
        stamp = s;
        damaged = bad;
        loaded = true;
    }

    // Call only with the file lock held. The tree already contains the change at this point, which
    // is why each failure marks it as not loaded.
    void save()
    {
        const QByteArray bytes = serialise(root, kHeader);
        try {
            if (g_failSaves.load())
                throw SettingsError(QStringLiteral("Cannot save the settings file %1: no space left on device").arg(path));
            if (damaged && QFile::exists(path)) {
                // Keep the unreadable original for inspection before it is replaced.
                const QString backup = path + QStringLiteral(".damaged");
                // QFile::copy refuses an existing target, so the previous backup has to go first;
                // only the latest one is kept.
                QFile::remove(backup);
                QFile::copy(path, backup);
            }
            // QSaveFile writes to a temporary file and replaces the target in commit(), so a
            // failure before that leaves the old file whole.
            QSaveFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                throw SettingsError(QStringLiteral("Cannot save the settings file %1: %2").arg(path, f.errorString()));
            // Owner-only, also when an older file had looser rights (it holds exchange commands).
            if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                throw SettingsError(QStringLiteral("Cannot save the settings file %1: %2").arg(path, f.errorString()));
            if (f.write(bytes) != bytes.size() || !f.commit())
                throw SettingsError(QStringLiteral("Cannot save the settings file %1: %2").arg(path, f.errorString()));
        } catch (...) {
            loaded = false;  // the next access reads the file on disk again: the change is dropped
            throw;
        }
        // Taken after the commit, so that the store does not mistake its own save for another
        // writer's and reload.
        stamp = stampOfPath(path);
        damaged = false;
    }

    // Runs fn with the file lock held; the lock sits beside the file. Store objects of this process
    // on the same file queue on a mutex first, so the lock file only arbitrates between processes.
    template <typename Fn>
    void withFileLock(Fn fn)
    {
        // Both locks are released when the function is left, also when fn throws. The folder is
        // created before the lock file because that lies in it.
        QMutexLocker processLocker(pathMutex(path));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QLockFile lock(path + QStringLiteral(".lock"));
        // A lock file older than 30 s counts as left behind; otherwise the wait ends after 10 s.
        // The exception comes before fn runs, so nothing has been changed by then.
        lock.setStaleLockTime(30000);
        if (!lock.tryLock(10000))
            throw SettingsError(QStringLiteral("The settings file %1 is locked by another program").arg(path));
        fn();
    }

    // Applies a change and saves it, or keeps it for the end of the batch. Returns whether the
    // change altered anything.
    bool apply(const Op &op)
    {
        bool changed = false;
        // The operation is queued even if it changed nothing here. Suppose a batch writes 1 where
        // 1 already stands and another program saves 2 meanwhile: only the replay brings the 1
        // back. An operation that throws is not queued.
        if (batchDepth > 0) {
            refresh();
            changed = op(root);
            pending.push_back(op);  // replayed if another writer saves before the batch ends
            pendingChanged = pendingChanged || changed;
            return changed;
        }
        // The refresh has to happen inside the lock: otherwise another process could save between
        // reading and writing, and its change would be overwritten.
        withFileLock([&] {
            refresh();
            changed = op(root);
            if (changed)
                save();
        });
        return changed;
    }

    void saveBatch(const std::vector<Op> &ops, bool changedHere);

    const Node *node(const QString &key) const { return findNode(root, key); }

    // Throws for a missing value and for one of another type; nothing is converted. The reference
    // points into the tree, so callers copy the field out while they still hold the mutex.
    const Value &value(const QString &key, const QString &name, ValueType type) const
    {
        const Node *n = node(key);
        const int i = n ? n->valueIndex(name) : -1;
        if (i < 0)
            throw SettingsError(QStringLiteral("Settings value \"%1\" not found in key \"%2\"")
                                    .arg(name, displayPath(key)));
        const Value &v = n->values.at(i);
        if (v.type != type)
            throw SettingsError(QStringLiteral("Invalid data type for '%1'").arg(name));
        return v;
    }
};

namespace {

QMutex g_instancesMutex;
std::unique_ptr<SettingsStore> g_hklm;
std::unique_ptr<SettingsStore> g_hkcu;
std::vector<std::unique_ptr<SettingsStore>> g_retired;  // kept so that old references stay valid

// The path should be absolute, in the form filePath() returns, since a mismatch retires the store.
// The mutex covers only the slot; the returned store does its own locking.
SettingsStore &instanceFor(std::unique_ptr<SettingsStore> &slot, const QString &path)
{
    QMutexLocker locker(&g_instancesMutex);
    if (slot && slot->filePath() != path) {
        g_retired.push_back(std::move(slot));
    }
    if (!slot)
        slot = std::make_unique<SettingsStore>(path);
    return *slot;
}

} // namespace

// The folder is asked for on each call, so once it changes the next call gets a store for the new
// place, while references to the old store go on working with the old file.
SettingsStore &SettingsStore::hklm()
{
    return instanceFor(g_hklm, folders::programFolder() + QStringLiteral("/registry/HKLM.ini"));
}

SettingsStore &SettingsStore::hkcu()
{
    return instanceFor(g_hkcu, folders::userConfigFolder() + QStringLiteral("/HKCU.ini"));
}

// Retires the stores instead of destroying them; the next access creates new ones, which read
// their files afresh.
void SettingsStore::resetInstances()
{
    QMutexLocker locker(&g_instancesMutex);
    if (g_hklm)
        g_retired.push_back(std::move(g_hklm));
    if (g_hkcu)
        g_retired.push_back(std::move(g_hkcu));
}

void SettingsStore::simulateSaveFailure(bool fail)
{
    g_failSaves.store(fail);
}

// Reads nothing yet: the file is loaded by the first access, which is therefore where read errors
// appear.
SettingsStore::SettingsStore(const QString &filePath) : d(new Private)
{
    d->path = QFileInfo(filePath).absoluteFilePath();
}

// The inner block lets go of the mutex before delete destroys it.
SettingsStore::~SettingsStore()
{
    {
        QMutexLocker locker(&d->mutex);
        if (!d->pending.empty())
            qWarning().noquote() << QStringLiteral("Settings store %1 destroyed inside a batch; its changes are lost")
                                        .arg(d->path);
    }
    delete d;
}

QString SettingsStore::filePath() const
{
    return d->path;
}

// True for an empty path, as the root is always there.
bool SettingsStore::keyExists(const QString &key) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    return d->node(key) != nullptr;
}

void SettingsStore::createKey(const QString &key)
{
    QMutexLocker locker(&d->mutex);
    // Reports a change only if a level was missing, so creating an existing key writes no file.
    d->apply([key](Node &root) {
        bool created = false;
        ensureNode(root, key, &created);
        return created;
    });
}

// Direct subkeys only, in stored order. A missing key gives an empty list, the same as a key
// without subkeys.
QStringList SettingsStore::subKeys(const QString &key) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    QStringList out;
    if (const Node *n = d->node(key)) {
        for (const auto &c : n->children)
            out.append(c->name);
    }
    return out;
}

// The default value appears as an empty string in the list.
QStringList SettingsStore::valueNames(const QString &key) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    QStringList out;
    if (const Node *n = d->node(key)) {
        for (const Value &v : n->values)
            out.append(v.name);
    }
    return out;
}

// Works because None is never stored: parse and the write methods set a real type. The locking is
// left to valueType.
bool SettingsStore::valueExists(const QString &key, const QString &name) const
{
    return valueType(key, name) != ValueType::None;
}

SettingsStore::ValueType SettingsStore::valueType(const QString &key, const QString &name) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    const Node *n = d->node(key);
    const int i = n ? n->valueIndex(name) : -1;
    return i < 0 ? ValueType::None : n->values.at(i).type;
}

QString SettingsStore::readString(const QString &key, const QString &name) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    return d->value(key, name, ValueType::Text).text;
}

qint64 SettingsStore::readInteger(const QString &key, const QString &name) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    return d->value(key, name, ValueType::Integer).integer;
}

QByteArray SettingsStore::readBinary(const QString &key, const QString &name) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    return d->value(key, name, ValueType::Binary).binary;
}

// The default stands in only for a missing key or value; a value of another type still throws.
QString SettingsStore::readString(const QString &key, const QString &name, const QString &def) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    const Node *n = d->node(key);
    if (!n || n->valueIndex(name) < 0)
        return def;
    return d->value(key, name, ValueType::Text).text;
}

// As with the text version, a value of another type throws instead of giving the default.
qint64 SettingsStore::readInteger(const QString &key, const QString &name, qint64 def) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    const Node *n = d->node(key);
    if (!n || n->valueIndex(name) < 0)
        return def;
    return d->value(key, name, ValueType::Integer).integer;
}

namespace {

// Captures copies of key and value, so the operation can outlive the caller's arguments and be
// replayed. Returns false for equal content, which spares the save.
Op setValueOp(const QString &key, const Value &value)
{
    return [key, value](Node &root) {
        Node *n = ensureNode(root, key);
        const int i = n->valueIndex(value.name);
        if (i < 0) {
            n->values.append(value);
            return true;
        }
        Value &existing = n->values[i];
        if (existing.sameContent(value))
            return false;
        // The first spelling stays: writing "port" over a stored "Port" changes the content but
        // keeps the name "Port".
        const QString storedName = existing.name;
        existing = value;
        existing.name = storedName;
        return true;
    };
}

} // namespace

// Replaces a value of any type, as setValueOp exchanges type and content together; the same holds
// for the integer and binary versions. Missing keys on the path are created.
void SettingsStore::writeString(const QString &key, const QString &name, const QString &value)
{
    Value v;
    v.name = name;
    v.type = ValueType::Text;
    v.text = value;
    QMutexLocker locker(&d->mutex);
    d->apply(setValueOp(key, v));
}

void SettingsStore::writeInteger(const QString &key, const QString &name, qint64 value)
{
    Value v;
    v.name = name;
    v.type = ValueType::Integer;
    v.integer = value;
    QMutexLocker locker(&d->mutex);
    d->apply(setValueOp(key, v));
}

void SettingsStore::writeBinary(const QString &key, const QString &name, const QByteArray &value)
{
    Value v;
    v.name = name;
    v.type = ValueType::Binary;
    v.binary = value;
    QMutexLocker locker(&d->mutex);
    d->apply(setValueOp(key, v));
}

// The key itself stays, even when its last value goes; without subkeys it is then saved as a bare
// section line. Inside a batch the result refers to the memory tree.
bool SettingsStore::deleteValue(const QString &key, const QString &name)
{
    QMutexLocker locker(&d->mutex);
    return d->apply([key, name](Node &root) {
        Node *n = findNode(root, key);
        const int i = n ? n->valueIndex(name) : -1;
        if (i < 0)
            return false;
        n->values.removeAt(i);
        return true;
    });
}

// Subkeys and their values are left alone, and a missing key is no error.
void SettingsStore::deleteAllValues(const QString &key)
{
    QMutexLocker locker(&d->mutex);
    d->apply([key](Node &root) {
        Node *n = findNode(root, key);
        if (!n || n->values.isEmpty())
            return false;
        n->values.clear();
        return true;
    });
}

// Removes the key with everything below it. Returns false if it or one of its parents is missing.
bool SettingsStore::deleteKey(const QString &key)
{
    const QStringList parts = splitPath(key);
    if (parts.isEmpty())
        return false;  // the root itself is never deleted
    QMutexLocker locker(&d->mutex);
    return d->apply([parts](Node &root) {
        Node *parent = &root;
        // Stops one level short to reach the parent: for "A\B\C" it visits A and B, and C is then
        // sought among the children of B.
        for (int i = 0; i + 1 < parts.size() && parent; ++i)
            parent = parent->child(parts.at(i));
        if (!parent)
            return false;
        for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
            if (sameName((*it)->name, parts.last())) {
                // Erasing invalidates the iterator, so the loop must be left at once.
                parent->children.erase(it);
                return true;
            }
        }
        return false;
    });
}

// Includes the subkeys and, during a batch, changes that are not saved yet.
QByteArray SettingsStore::exportKey(const QString &key) const
{
    QMutexLocker locker(&d->mutex);
    d->refresh();
    const Node *n = d->node(key);
    if (!n)
        throw SettingsError(QStringLiteral("Settings key \"%1\" not found").arg(displayPath(key)));
    return serialise(*n, QStringLiteral("; wdorn settings export of %1\n").arg(displayPath(key)));
}

// Replaces the values and subkeys of the key rather than merging them. The text is parsed first
// and a single bad line refuses all of it, before the tree is touched.
void SettingsStore::importKey(const QString &key, const QByteArray &data)
{
    // Shared because std::function needs a copyable closure, which one owning a Node directly
    // would not be.
    auto parsed = std::make_shared<Node>();
    QString error;
    if (parse(data, *parsed, &error) > 0)
        throw SettingsError(QStringLiteral("Cannot import into settings key \"%1\": %2").arg(displayPath(key), error));
    QMutexLocker locker(&d->mutex);
    d->apply([key, parsed](Node &root) {
        Node *n = ensureNode(root, key);
        if (n->sameContent(*parsed))
            return false;
        // Works on a copy because the operation may run twice, once in the batch and again in the
        // replay; moving out of parsed would leave the second run with an empty tree.
        std::unique_ptr<Node> copy = parsed->clone();
        n->values = std::move(copy->values);
        n->children = std::move(copy->children);
        return true;
    });
}

void SettingsStore::beginBatch()
{
    QMutexLocker locker(&d->mutex);
    // Comes before the depth is raised: the batch starts from the current file, and if reading
    // throws, no batch has been opened.
    if (d->batchDepth == 0)
        d->refresh();
    ++d->batchDepth;
}

void SettingsStore::endBatch()
{
    QMutexLocker locker(&d->mutex);
    // A call without an open batch is ignored.
    if (d->batchDepth <= 0)
        return;
    if (--d->batchDepth > 0 || d->pending.empty())
        return;
    // The queue and its flag are emptied before saving, so a failure leaves no remains for the
    // next batch.
    std::vector<Op> ops = std::move(d->pending);
    d->pending.clear();
    const bool changedHere = d->pendingChanged;
    d->pendingChanged = false;
    try {
        d->withFileLock([&] {
            d->saveBatch(ops, changedHere);
        });
    } catch (...) {
        d->loaded = false;  // the batch is dropped: the next access reads the file on disk again
        throw;
    }
}

// Runs with the file lock held, so the file cannot be replaced by another store between the stamp
// check and the save.
void SettingsStore::Private::saveBatch(const std::vector<Op> &ops, bool changedHere)
{
    // Nobody else has saved, so the memory tree is already the file's content plus this batch and
    // needs no replay.
    if (stampOfPath(path) == stamp) {
        if (changedHere)
            save();
        return;
    }
    // Another writer saved meanwhile: replay this batch on top of its content.
    load();
    bool changed = false;
    for (const Op &op : ops)
        changed = op(root) || changed;
    if (changed)
        save();
}

// Saves a batch that was not committed, also when the scope is left by an exception. An exception
// escaping a destructor would end the program, so a failed save is only logged; callers who must
// know of it call commit().
SettingsBatch::~SettingsBatch()
{
    if (!m_open)
        return;
    try {
        m_store.endBatch();
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

void SettingsBatch::commit()
{
    if (!m_open)
        return;
    // Cleared before the call: if endBatch throws, the destructor must not end a batch again. In
    // nested batches that second call would close the outer one too early.
    m_open = false;
    m_store.endBatch();
}

} // namespace wdorn
