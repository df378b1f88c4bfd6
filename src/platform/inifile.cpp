/*
 * Reads and changes profile files by turning the whole file into a list of lines, each kept as
 * written beside its parsed name and value. Every query loads the file anew, finds the first
 * matching section and then the key below it. A change edits that list under a process-wide lock
 * and writes all of it back, so comments, blank lines and order survive.
 */
#include "platform/inifile.h"

#include "platform/textcodec.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

namespace wdorn {

namespace {

// Serialises read-modify-write cycles of this process; the file itself is replaced atomically.
QMutex g_writeMutex;

enum class LineKind { Other, Section, Key };

// text is what gets saved; the other fields are derived from it. Change a line by parsing new
// text, never by setting value alone, or the change is lost on saving.
struct Line {
    QString text;       // as in the file, without the line break
    LineKind kind = LineKind::Other;
    QString name;       // section name or key, trimmed
    QString value;      // raw value of a key line
};

// A file that cannot be opened gives an empty document with refused unset, so the first write can
// create the file.
struct Document {
    QList<Line> lines;
    bool crlf = false;
    bool bom = false;
    bool refused = false;  // larger than IniFile::kMaxFileBytes: read as empty, never rewritten
};

// Sorts a line into section, key or other. Blank lines, comments and lines with nothing before "="
// are kept as Other; a line without "=" is a key with an empty value.
Line parseLine(const QString &text)
{
    Line line;
    line.text = text;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return line;
    if (t.startsWith(QLatin1Char('['))) {
        // The last bracket closes the name, so "[a]b]" names "a]b"; without a closing bracket the
        // rest of the line is the name.
        const int close = t.lastIndexOf(QLatin1Char(']'));
        line.kind = LineKind::Section;
        line.name = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed();
        return line;
    }
    const int eq = text.indexOf(QLatin1Char('='));
    line.kind = LineKind::Key;
    if (eq < 0) {
        line.name = t;
    } else {
        line.name = text.left(eq).trimmed();
        // Taken from the untrimmed text: "Name = a, b" gives the key "Name" and the value " a, b"
        // with its leading space.
        line.value = text.mid(eq + 1);
    }
    if (line.name.isEmpty())
        line.kind = LineKind::Other;
    return line;
}

Document load(const QString &path)
{
    Document doc;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return doc;
    if (f.size() > IniFile::kMaxFileBytes) {
        qWarning().noquote() << QStringLiteral("The file %1 is larger than %2 MB: refused; restore it from a backup")
                                    .arg(path)
                                    .arg(IniFile::kMaxFileBytes >> 20);
        doc.refused = true;
        return doc;
    }
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.bom = true;
        bytes.remove(0, 3);
    }
    // One CRLF anywhere makes the whole file CRLF when it is next saved.
    doc.crlf = bytes.contains("\r\n");
    const QString text = decodeLocalText(bytes);
    QStringList raw = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last element after the split; kept, it would add a blank
    // line with every save.
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    for (QString &r : raw) {
        if (r.endsWith(QLatin1Char('\r')))
            r.chop(1);
        doc.lines.append(parseLine(r));
    }
    return doc;
}

// Writes the text as UTF-8 whatever it was read as, so a GB18030 file is converted by its first
// change. The line ending and byte order mark found on loading are kept.
bool save(const QString &path, const Document &doc)
{
    // A refused file was loaded as empty; saving that would wipe out its content.
    if (doc.refused)
        return false;
    const QString eol = doc.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const Line &line : doc.lines)
        text += line.text + eol;
    QByteArray bytes = text.toUtf8();
    if (doc.bom)
        bytes.prepend("\xEF\xBB\xBF");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first section line with this name, -1 when there is none.
int findSection(const Document &doc, const QString &section)
{
    const QString name = section.trimmed();
    for (int i = 0; i < doc.lines.size(); ++i) {
        const Line &l = doc.lines.at(i);
        if (l.kind == LineKind::Section && sameName(l.name, name))
            return i;
    }
    return -1;
}

// Index of the first key line of the section, -1 when there is none.
int findKey(const Document &doc, int section, const QString &key)
{
    // Accepts the -1 of findSection, so callers can nest the two searches without a check between
    // them.
    if (section < 0)
        return -1;
    const QString name = key.trimmed();
    for (int i = section + 1; i < doc.lines.size(); ++i) {
        const Line &l = doc.lines.at(i);
        // The search ends at the next section line; keys under a later section of the same name
        // are not found.
        if (l.kind == LineKind::Section)
            break;
        if (l.kind == LineKind::Key && sameName(l.name, name))
            return i;
    }
    return -1;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// The profile rule for integers: an empty value gives the default, otherwise the leading number
// (optional sign, decimal digits, or 0x hex); no digits give 0.
int parseProfileInt(const QString &value, int def)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return def;
    int i = 0;
    bool negative = false;
    if (v.at(0) == QLatin1Char('-') || v.at(0) == QLatin1Char('+')) {
        negative = v.at(0) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (v.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    qint64 n = 0;
    for (; i < v.size(); ++i) {
        const char16_t c = v.at(i).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        // Keeps the low 32 bits, so long numbers wrap instead of overflowing: "4294967295" gives
        // -1 and "4294967296" gives 0.
        n = (n * base + digit) & 0xFFFFFFFFLL;
    }
    const qint32 result = qint32(quint32(n));
    return negative ? -result : result;
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) {}

QString IniFile::path() const
{
    return m_path;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const Document doc = load(m_path);
    const int k = findKey(doc, findSection(doc, section), key);
    // A key that is present but empty gives an empty string, not def; readInteger does give def in
    // that case.
    return k < 0 ? def : doc.lines.at(k).value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const Document doc = load(m_path);
    const int k = findKey(doc, findSection(doc, section), key);
    return k < 0 ? def : parseProfileInt(doc.lines.at(k).value, def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Only numbers count: "2" is true, while "yes" has no leading digits, reads as 0 and is false.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

QStringList IniFile::sections() const
{
    const Document doc = load(m_path);
    QStringList out;
    for (const Line &l : doc.lines) {
        if (l.kind == LineKind::Section && !out.contains(l.name, Qt::CaseInsensitive))
            out.append(l.name);
    }
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    for (const auto &kv : sectionValues(section))
        out.append(kv.first);
    return out;
}

QList<QPair<QString, QString>> IniFile::sectionValues(const QString &section) const
{
    const Document doc = load(m_path);
    QList<QPair<QString, QString>> out;
    const int s = findSection(doc, section);
    if (s < 0)
        return out;
    // Names already taken, so that a repeated key is listed once with its first value, the one
    // readString finds.
    QStringList seen;
    for (int i = s + 1; i < doc.lines.size(); ++i) {
        const Line &l = doc.lines.at(i);
        if (l.kind == LineKind::Section)
            break;
        if (l.kind != LineKind::Key || seen.contains(l.name, Qt::CaseInsensitive))
            continue;
        seen.append(l.name);
        out.append({l.name, l.value});
    }
    return out;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(load(m_path), section) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    const Document doc = load(m_path);
    return findKey(doc, findSection(doc, section), key) >= 0;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    // A name or value with a line break (or a key with "=") would change the file's structure.
    if (sec.isEmpty() || k.isEmpty() || hasLineBreak(sec) || sec.contains(QLatin1Char(']'))
        || hasLineBreak(k) || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('['))
        || k.startsWith(QLatin1Char(';')) || hasLineBreak(value))
        return false;

    // Held from loading to saving; otherwise two threads could load the same state and the later
    // save would drop the other's change.
    QMutexLocker locker(&g_writeMutex);
    Document doc = load(m_path);
    const int s = findSection(doc, sec);
    if (s < 0) {
        // Sets a new section off with a blank line unless the file is empty or already ends with
        // one.
        if (!doc.lines.isEmpty() && !doc.lines.last().text.trimmed().isEmpty())
            doc.lines.append(parseLine(QString()));
        doc.lines.append(parseLine(QLatin1Char('[') + sec + QLatin1Char(']')));
        doc.lines.append(parseLine(k + QLatin1Char('=') + value));
        return save(m_path, doc);
    }
    const int existing = findKey(doc, s, k);
    if (existing >= 0) {
        Line &line = doc.lines[existing];
        // An unchanged value costs no write. A key line without "=" also has an empty value, so
        // writing an empty one still goes on to add the "=".
        if (line.value == value && line.text.contains(QLatin1Char('=')))
            return true;
        // Keeps the key's spelling from the file, but spaces before "=" go: "Name = 1" set to "2"
        // becomes "Name=2".
        line = parseLine(line.name + QLatin1Char('=') + value);
        return save(m_path, doc);
    }
    // After the section's last key line (blank lines and comments at its end stay below).
    int insertAt = s + 1;
    // With the section at 0, keys at 1 and 2 and a blank line at 3, insertAt ends as 3 and the new
    // key goes above the blank line. A section without keys gets it right below its header.
    for (int i = s + 1; i < doc.lines.size() && doc.lines.at(i).kind != LineKind::Section; ++i) {
        if (doc.lines.at(i).kind == LineKind::Key)
            insertAt = i + 1;
    }
    doc.lines.insert(insertAt, parseLine(k + QLatin1Char('=') + value));
    return save(m_path, doc);
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Removes every section of that name, not just the first, with the comments and blank lines
// inside. When none matches, nothing is written and the answer is true.
bool IniFile::eraseSection(const QString &section)
{
    QMutexLocker locker(&g_writeMutex);
    Document doc = load(m_path);
    const QString name = section.trimmed();
    bool changed = false;
    bool inside = false;
    QList<Line> kept;
    for (const Line &l : doc.lines) {
        // Each header decides anew, so erasing stops at the next section with another name.
        if (l.kind == LineKind::Section)
            inside = sameName(l.name, name);
        if (inside) {
            changed = true;
            continue;
        }
        kept.append(l);
    }
    if (!changed)
        return true;
    doc.lines = kept;
    return save(m_path, doc);
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    QMutexLocker locker(&g_writeMutex);
    Document doc = load(m_path);
    const int s = findSection(doc, section);
    bool changed = false;
    // Removes the duplicates in the section too; otherwise the next one would become the key's
    // value.
    for (int k = findKey(doc, s, key); k >= 0; k = findKey(doc, s, key)) {
        doc.lines.removeAt(k);
        changed = true;
    }
    return changed ? save(m_path, doc) : true;
}

} // namespace wdorn
