/*
 * Reads fixed-size binary call records from the files of a folder, continuing in each file where
 * the last pass stopped. A pass loads the history, scans the folder, merges the two with
 * UpdatePbxHdFileInfo, may raise positions with LiftReadPositions, and then calls ReadNewRecords,
 * which works from the merged history and does not scan by itself. The base class handles files,
 * positions and saving; the derived classes decode one record into the shared m_Hd and pass it to
 * the callback. m_Dirty marks history changes that still have to be written.
 */
#include "acquisition/vlpbxhdfileread.h"

#include "acquisition/commnotify.h"
#include "app/vldatetimefunc.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>

#include <cstring>

namespace wdorn {

namespace {

// Blanks and control characters off both ends (the class library's Trim).
QString trimControl(const QString &text)
{
    // Cuts code units up to 0x20 only, so wider blanks such as U+3000 stay, unlike with
    // QString::trimmed.
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

// Extension of a mask or file name from its last '.', trimmed ("" when none).
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : trimControl(name.mid(dot));
}

// File names on this system differ by case: "a.bil" and "A.BIL" are two files.
bool samePath(const QString &a, const QString &b)
{
    return a == b;
}

bool fileExists(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// History entry

QByteArray TPbxHdFileInfo::ToBytes() const
{
    // The buffer starts zeroed, so a path shorter than 512 units is ended by zeros, which
    // FromBytes relies on to find its length.
    QByteArray out(kEntrySize, '\0');
    char *p = out.data();
    const qsizetype units = qMin<qsizetype>(FileName.size(), kPathUnits);
    for (qsizetype i = 0; i < units; ++i)
        qToLittleEndian<quint16>(FileName.at(i).unicode(), p + 2 * i);
    qToLittleEndian<quint64>(FileSize, p + kSizeOffset);
    qToLittleEndian<quint64>(ReadPos, p + kPosOffset);
    return out;
}

TPbxHdFileInfo TPbxHdFileInfo::FromBytes(const char *entry)
{
    TPbxHdFileInfo info;
    int units = 0;
    // The bound is tested first: a path of exactly 512 units has no zero after it, and reading on
    // would run into the size field.
    while (units < kPathUnits && qFromLittleEndian<quint16>(entry + 2 * units) != 0)
        ++units;
    info.FileName.resize(units);
    for (int i = 0; i < units; ++i)
        info.FileName[i] = QChar(qFromLittleEndian<quint16>(entry + 2 * i));
    info.FileSize = qFromLittleEndian<quint64>(entry + kSizeOffset);
    info.ReadPos = qFromLittleEndian<quint64>(entry + kPosOffset);
    return info;
}

// ---------------------------------------------------------------------------------------------
// Reader base

IvlPbxHdFileRead::IvlPbxHdFileRead() : IvlPbxHdFileRead(TPbxHdFileOpt()) {}

IvlPbxHdFileRead::IvlPbxHdFileRead(const TPbxHdFileOpt &opt) : m_Opt(opt)
{
    m_HisFileName = m_Opt.m_HisFileName;
}

IvlPbxHdFileRead::~IvlPbxHdFileRead() = default;

void IvlPbxHdFileRead::SetErrorReporter(std::function<void(const QString &)> reporter)
{
    m_Reporter = std::move(reporter);
}

void IvlPbxHdFileRead::reportError(const QString &text) const
{
    if (m_Reporter)
        m_Reporter(text);
    else
        PostCommInfo(text, 0x00FFFF);
}

void IvlPbxHdFileRead::ScanPbxHdFile()
{
    // Emptied before the folder check, so an unset folder leaves no files of an earlier scan
    // behind.
    m_ScanList.clear();
    QString folder = trimControl(m_Opt.PbxHdFilePath);
    if (folder.isEmpty())
        return;
    const QString maskExt = extensionOf(GetFileMask());
    const QDir dir(folder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // Names in case-insensitive order, as the exchange's file system lists them on its own host.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : entries) {
        // Only the extension of the mask counts, in either case: "*.bil" accepts "A.BIL" and also
        // "a.bil " with a trailing blank.
        if (fi.isDir() || extensionOf(fi.fileName()).compare(maskExt, Qt::CaseInsensitive) != 0)
            continue;
        // The name as listed: a trimmed name would not exist and be read again on every pass.
        const QString path = folder + fi.fileName();
        // Checked on the full path, folder included, since that is what the history stores. The
        // set limits the report to once per path for the life of this reader.
        if (!TPbxHdFileInfo::PathFits(path)) {
            // A cut path would never match the file again: the file would be re-read forever.
            if (!m_RefusedPaths.contains(path)) {
                m_RefusedPaths.insert(path);
                reportError(QStringLiteral("话单文件路径超过%1个字符，不能记录读取位置，该文件不读取：%2")
                                .arg(TPbxHdFileInfo::kPathUnits)
                                .arg(path));
            }
            continue;
        }
        TPbxHdFileInfo info;
        info.FileName = path;
        info.FileSize = quint64(fi.size());
        m_ScanList.push_back(std::move(info));
    }
}

void IvlPbxHdFileRead::ReadPbxHdFileHis()
{
    // Replaces the list and drops unsaved progress. A history that is absent or cannot be opened
    // counts as empty, so files found by the scan then start at position 0.
    m_HisList.clear();
    m_Dirty = false;
    QFile f(m_HisFileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = f.readAll();
    // Whole entries only: 2500 bytes give 2 entries, and the remaining 420 bytes are ignored.
    const qsizetype count = all.size() / TPbxHdFileInfo::kEntrySize;
    m_HisList.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        m_HisList.push_back(TPbxHdFileInfo::FromBytes(all.constData() + i * TPbxHdFileInfo::kEntrySize));
}

void IvlPbxHdFileRead::UpdatePbxHdFileInfo()
{
    // Runs backwards because erase returns the entry after the removed one, from which the next
    // decrement reaches the one before it. A removed file that comes back later is entered anew
    // and read from its beginning.
    for (auto it = m_HisList.end(); it != m_HisList.begin();) {
        --it;
        if (!fileExists(it->FileName)) {
            it = m_HisList.erase(it);
            m_Dirty = true;
        }
    }
    for (const TPbxHdFileInfo &scanned : m_ScanList) {
        if (TPbxHdFileInfo *known = FindPbxHdFileInfo(scanned.FileName)) {
            // A new size alone does not set m_Dirty: it is taken afresh from each scan, and the
            // history is written once a position moves or an entry comes or goes.
            known->FileSize = scanned.FileSize;
        } else {
            m_HisList.push_back(scanned);
            m_Dirty = true;
        }
    }
}

void IvlPbxHdFileRead::LiftReadPositions(const QHash<QString, quint64> &positions)
{
    for (TPbxHdFileInfo &info : m_HisList) {
        // An unknown path yields 0 and so never changes anything. Positions only go up; files new
        // to the history must already have been added by UpdatePbxHdFileInfo to be reached here.
        const quint64 pos = positions.value(info.FileName);
        if (pos > info.ReadPos) {
            info.ReadPos = pos;
            m_Dirty = true;
        }
    }
}

TPbxHdFileInfo *IvlPbxHdFileRead::FindPbxHdFileInfo(const QString &path)
{
    for (TPbxHdFileInfo &info : m_HisList)
        if (samePath(info.FileName, path))
            return &info;
    return nullptr;
}

void IvlPbxHdFileRead::WritePbxHdFileHis()
{
    const QFileInfo target(m_HisFileName);
    // The result is not checked here; if the folder cannot be made, opening the file below fails
    // and raises.
    QDir().mkpath(target.absolutePath());
    QByteArray bytes;
    bytes.reserve(qsizetype(m_HisList.size()) * TPbxHdFileInfo::kEntrySize);
    for (const TPbxHdFileInfo &info : m_HisList)
        bytes += info.ToBytes();
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failure leaves
    // the former history intact. m_Dirty is cleared only after that, which makes the next
    // ReadNewRecords try the save again.
    QSaveFile f(m_HisFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Exception(QStringLiteral("保存文件话单的读取记录失败：%1 (%2)。Failed to save file: %1 (%2)")
                            .arg(m_HisFileName, f.errorString()));
    m_Dirty = false;
}

void IvlPbxHdFileRead::saveIfDirty()
{
    if (m_Dirty)
        WritePbxHdFileHis();
}

int IvlPbxHdFileRead::ReadNewRecords(PbxHdRecordCallback callback, void *userData)
{
    // Progress not yet saved (an earlier save failed): save it before reading more.
    saveIfDirty();
    const quint64 size = quint64(RecordSize());
    QByteArray buffer(RecordSize(), '\0');
    for (size_t e = 0; e < m_HisList.size(); ++e) {
        // By index: the callback may not touch the list, but keep no reference across it anyway.
        const QString path = m_HisList[e].FileName;
        if (!fileExists(path) || !(m_HisList[e].ReadPos < m_HisList[e].FileSize))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Counts whole records: with 118-byte records and a size of 300, last is 2 and the 64
        // bytes left over wait until the file has grown. A read position of 118 starts the loop at
        // record 1.
        const quint64 last = m_HisList[e].FileSize / size;
        int sinceSave = 0;
        for (quint64 i = m_HisList[e].ReadPos / size; i < last; ++i) {
            buffer.fill('\0');
            if (!f.seek(qint64(i * size)) || f.read(buffer.data(), qint64(size)) != qint64(size))
                break;  // the file became shorter: the rest waits for the next pass
            // Counted before decoding: a record that fails is not read again.
            m_HisList[e].ReadPos += size;
            m_Dirty = true;
            // Set before ParseRecord, because the callback runs inside it and may ask for the file
            // and the position after this record.
            m_CurrentFile = path;
            m_CurrentPos = m_HisList[e].ReadPos;
            try {
                ParseRecord(buffer.constData(), callback, userData);
            } catch (const EPbxHdRecordError &err) {
                // Only decoding errors are absorbed. Any other exception, from the callback for
                // instance, ends the pass with this record already counted and m_Dirty set.
                reportError(QStringLiteral("%1\r\n文件 %2 的第 %3 条话单已跳过。")
                                .arg(err.message(), path)
                                .arg(i + 1));
            }
            // Skipped records count too, since they also move the position. The save follows the
            // callback, so records handed on since the last save can come again after a crash.
            if (++sinceSave >= m_SaveEvery) {
                WritePbxHdFileHis();
                sinceSave = 0;
            }
            if (m_RecordPauseMs > 0)
                QThread::msleep(ulong(m_RecordPauseMs));
        }
        saveIfDirty();
    }
    // The number of files in the history, not of records read.
    return int(m_HisList.size());
}

// ---------------------------------------------------------------------------------------------
// C&C08

QString DecodeBcdNumber(const char *bytes, int count)
{
    // High nibble first: the bytes 0x13 0x8F become "138 " and, trimmed, "138". Nibbles a to e
    // stay as letters, and a filler between digits stays as a blank inside the text.
    static const char digits[] = "0123456789abcdef";
    QString text(count * 2, u' ');
    for (int i = 0; i < count; ++i) {
        const auto b = quint8(bytes[i]);
        const char hi = digits[b >> 4];
        const char lo = digits[b & 0x0F];
        text[2 * i] = hi == 'f' ? u' ' : QChar(u'\0' + hi);
        text[2 * i + 1] = lo == 'f' ? u' ' : QChar(u'\0' + lo);
    }
    return trimControl(text);
}

namespace {

VlDateTime cc08DateTime(const char *p, const char *what)
{
    // Plain binary bytes, not BCD: 0x18 is 24 and gives the year 2024. The check comes before
    // conversion so that an impossible date raises the error that ReadNewRecords reports and
    // skips.
    const int year = 2000 + quint8(p[0]);
    const int month = quint8(p[1]);
    const int day = quint8(p[2]);
    const int hour = quint8(p[3]);
    const int minute = quint8(p[4]);
    const int second = quint8(p[5]);
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        throw EPbxHdRecordError(QStringLiteral("Invalid argument to date encode: %1 %2-%3-%4 %5:%6:%7")
                                    .arg(QLatin1String(what))
                                    .arg(year)
                                    .arg(month)
                                    .arg(day)
                                    .arg(hour)
                                    .arg(minute)
                                    .arg(second));
    return VlDateTime::fromDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

} // namespace

void TvlHuaWeiCC08File::ParseRecord(const char *buffer, PbxHdRecordCallback callback, void *userData)
{
    // Byte ranges used: start 8 to 13, end 14 to 19, caller 26 to 33, called 38 to 47, trunk 62
    // and 63 with the low byte first.
    const QString caller = DecodeBcdNumber(buffer + 26, 8);
    const QString called = DecodeBcdNumber(buffer + 38, 10);
    // Both dates checked before the record changes.
    const VlDateTime start = cc08DateTime(buffer + 8, "start");
    const VlDateTime end = cc08DateTime(buffer + 14, "end");
    m_Hd.CallerNum = caller;
    m_Hd.CalledNum = called;
    m_Hd.StartDateTime = start;
    m_Hd.EndDateTime = end;
    m_Hd.Duration = start.secsTo(end);
    m_Hd.DurationText = SecondsToHms(m_Hd.Duration);
    m_Hd.TrunkNum = QString::number(qFromLittleEndian<quint16>(buffer + 62));
    if (!start.isEmpty() && !end.isEmpty() && callback)
        callback(userData, m_Hd);
}

// ---------------------------------------------------------------------------------------------
// 9000 series

namespace {

QString field(const char *buffer, int offset, int size)
{
    return fromGb18030(QByteArray(buffer + offset, size));
}

// "yyyy-MM-dd HH:mm:ss" with the separators '-' and ':'; empty when not a date-time.
VlDateTime tl9000End(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Seconds are optional in the pattern; without them the capture is empty and converts to 0.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return VlDateTime::fromDateTime(date, time);
}

qint64 hmsPart(const QString &text)
{
    bool ok = false;
    const qint64 v = trimControl(text).toLongLong(&ok);
    return ok ? v : 0;
}

// Needs both colons: "00:01:30" gives 90, whereas "01:30" gives 0. A part that is not a number
// counts as 0 and leaves the others in effect.
qint64 tl9000Duration(const QString &text)
{
    const qsizetype c1 = text.indexOf(u':');
    if (c1 < 0)
        return 0;
    const QString rest = text.mid(c1 + 1);
    const qsizetype c2 = rest.indexOf(u':');
    if (c2 < 0)
        return 0;
    return hmsPart(text.left(c1)) * 3600 + hmsPart(rest.left(c2)) * 60 + hmsPart(rest.mid(c2 + 1));
}

struct CallKind {
    char16_t letter;
    int callType;
    bool charged;
    const char16_t *memo;
};

constexpr CallKind kCallKinds[] = {
    {u'I', 1, false, u"来话接听"},
    {u'L', 2, false, u"内部电话不收费"},
    {u'O', 0, true, u"出局收费"},
    {u'R', 1, false, u"来话未接"},
    {u'T', 0, false, u"出局拨号未通"},
};

} // namespace

void TvlTl9000File::ParseRecord(const char *buffer, PbxHdRecordCallback callback, void *userData)
{
    // The letter at offset 10 is also the first character of the called number.
    m_Hd.CallerNum = field(buffer, 5, 4);
    m_Hd.CalledNum = field(buffer, 10, 20);
    m_Hd.TrunkNum = field(buffer, 30, 4);
    // Date and time are separate fields; the blank between them is required by the pattern in
    // tl9000End.
    const VlDateTime end = tl9000End(field(buffer, 34, 10) + u' ' + field(buffer, 44, 8));
    const qint64 duration = tl9000Duration(field(buffer, 52, 8));
    m_Hd.EndDateTime = end;
    m_Hd.Duration = duration;
    // The record holds no start time, so it is worked back: an end of 10:01:30 with a duration of
    // 90 starts at 10:00:00.
    m_Hd.StartDateTime = end.isEmpty() ? VlDateTime() : end.addSecs(-duration);
    m_Hd.DurationText = SecondsToHms(duration);
    const QByteArray account(buffer + 60, 4);
    // Four dashes stand for no account; a blank field is kept as text but leaves BAccount false.
    m_Hd.Account = account == "----" ? QString() : fromGb18030(account);
    m_Hd.BAccount = !trimControl(m_Hd.Account).isEmpty();
    const QString letter = field(buffer, 10, 1);
    m_Hd.RecordId = letter;
    const QString upper = letter.toUpper();
    // The default holds for a letter outside the table, so such a call is treated as charged and
    // outgoing. The size test in the loop also guards at(0) against an empty string.
    CallKind kind{0, 0, true, u"出局收费"};
    for (const CallKind &k : kCallKinds)
        if (upper.size() == 1 && upper.at(0) == QChar(k.letter))
            kind = k;
    m_Hd.CallTypeItem.callType = kind.callType;
    m_Hd.CallTypeItem.BCount = kind.charged;
    m_Hd.CallTypeItem.strMemo = QString::fromUtf16(kind.memo);
    // An unreadable end time does not raise as in the other reader: the record is dropped without
    // a report, and its position has already been counted.
    if (!m_Hd.StartDateTime.isEmpty() && !end.isEmpty() && callback)
        callback(userData, m_Hd);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<IvlPbxHdFileRead> CreatePbxHdFileReader(const TPbxHdFileOpt &opt)
{
    switch (opt.PbxHdFileType) {
    case 0: return std::make_unique<TvlHuaWeiCC08File>(opt);
    case 1: return std::make_unique<TvlTl9000File>(opt);
    // Callers must test for null before using the reader.
    default: return nullptr;
    }
}

std::unique_ptr<IvlPbxHdFileRead> CreatePbxHdFileReader(int kind)
{
    // The folder and history path come from the default-constructed options; only the kind is
    // replaced.
    TPbxHdFileOpt opt;
    opt.PbxHdFileType = kind;
    return CreatePbxHdFileReader(opt);
}

} // namespace wdorn
