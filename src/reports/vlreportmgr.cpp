/*
 * Keeps one paper per report title in the settings store and holds the current one in the
 * manager's own inherited fields. LoadReportPaper sets CurrentTitle and KeyPath and then reads the
 * paper, or installs and stores DefaultPaper when the read raises. SavePaper writes to that same
 * KeyPath, so a load has to come first. Printer margins arrive through one provider function
 * shared by the managers of the process.
 */
#include "reports/vlreportmgr.h"

#include "platform/report.h"
#include "platform/settingsstore.h"

#include <QtEndian>
#include <cstring>

namespace wdorn {

namespace {

// A function-local static is built on first use, so a provider can be installed whatever the order
// of static initialisation.
TvlReportMgr::PrinterMarginProvider &marginProvider()
{
    static TvlReportMgr::PrinterMarginProvider provider;
    return provider;
}

// The bit pattern is stored in little-endian order, so the eight bytes read back alike on hosts of
// either byte order.
QByteArray doubleBytes(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    QByteArray out(8, '\0');
    qToLittleEndian(bits, out.data());
    return out;
}

double readDouble(const SettingsStore &s, const QString &key, const QString &name)
{
    const QByteArray b = s.readBinary(key, name);
    // A value of another size raises here, which makes LoadReportPaper fall back to the defaults.
    if (b.size() != 8)
        throw SettingsError(QStringLiteral("value %1 of %2 is not an 8-byte number").arg(name, key));
    const quint64 bits = qFromLittleEndian<quint64>(b.constData());
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

TvlReportMgr::TvlReportMgr() = default;

TvlReportMgr::~TvlReportMgr()
{
    DeletePrnPapers();
}

QString TvlReportMgr::paperKeyPrefix()
{
    return QStringLiteral("\\SoftWare\\zeReroruZaz\\paper\\");
}

SettingsStore &TvlReportMgr::store() const
{
    return m_store ? *m_store : SettingsStore::hklm();
}

void TvlReportMgr::PrepareReportPaper(const QString &title, const TvlReportSize &defaults)
{
    DefaultPaper = defaults;
    LoadReportPaper(title);
}

void TvlReportMgr::LoadReportPaper(const QString &title)
{
    // The backup privilege of the original has no meaning here.
    CurrentTitle = title;
    QString prefix = paperKeyPrefix();
    if (!prefix.endsWith(u'\\'))
        prefix += u'\\';
    KeyPath = prefix + title;
    try {
        ReadPaper(KeyPath);
    } catch (const std::exception &) {
        // Replaces only the paper fields; Copies and Collate keep their values.
        setPaper(DefaultPaper);
        WritePaper(KeyPath);
    }
}

void TvlReportMgr::ReadPaper(const QString &keyPath)
{
    SettingsStore &s = store();
    // Values collect in a local paper, and setPaper runs after the last read, so a failure halfway
    // leaves the current paper unchanged.
    TvlReportSize p;
    p.width = readDouble(s, keyPath, QStringLiteral("width"));
    p.length = readDouble(s, keyPath, QStringLiteral("length"));
    p.leftmargin = readDouble(s, keyPath, QStringLiteral("leftmargin"));
    p.rightmargin = readDouble(s, keyPath, QStringLiteral("rightmargin"));
    p.topmargin = readDouble(s, keyPath, QStringLiteral("topmargin"));
    p.bottommargin = readDouble(s, keyPath, QStringLiteral("bottommargin"));
    p.papersize = qint32(s.readInteger(keyPath, QStringLiteral("papersize")));
    p.orientation = qint32(s.readInteger(keyPath, QStringLiteral("orientation")));
    setPaper(p);
}

void TvlReportMgr::WritePaper(const QString &keyPath)
{
    SettingsStore &s = store();
    SettingsBatch batch(s);
    s.createKey(keyPath);
    s.writeBinary(keyPath, QStringLiteral("width"), doubleBytes(width));
    s.writeBinary(keyPath, QStringLiteral("length"), doubleBytes(length));
    s.writeBinary(keyPath, QStringLiteral("leftmargin"), doubleBytes(leftmargin));
    s.writeBinary(keyPath, QStringLiteral("rightmargin"), doubleBytes(rightmargin));
    s.writeBinary(keyPath, QStringLiteral("topmargin"), doubleBytes(topmargin));
    s.writeBinary(keyPath, QStringLiteral("bottommargin"), doubleBytes(bottommargin));
    s.writeInteger(keyPath, QStringLiteral("papersize"), papersize);
    s.writeInteger(keyPath, QStringLiteral("orientation"), orientation);
}

// Portrait is set whatever the orientation field says; the width and length are passed on
// unswapped.
void TvlReportMgr::ApplyToReport(Report &report) const
{
    report.page.paperName = QStringLiteral("Custom");
    report.page.portrait = true;
    report.page.width = width;
    report.page.length = length;
    report.page.leftMargin = leftmargin;
    report.page.topMargin = topmargin;
    report.page.rightMargin = rightmargin;
    report.page.bottomMargin = bottommargin;
}

void TvlReportMgr::SavePaper()
{
    // Margins are fitted before the size is clamped; a width of 20 is then stored as 30 and one of
    // 1200 as 1000.
    FitMarginsToPrinter();
    if (width < 30)
        width = 30;
    if (width > 1000)
        width = 1000;
    if (length < 50)
        length = 50;
    if (length > 1000)
        length = 1000;
    WritePaper(KeyPath);
}

PrinterMinMargins TvlReportMgr::GetPrinterMinMargins() const
{
    return marginProvider() ? marginProvider()() : PrinterMinMargins();
}

// Margins are only raised. A printer margin of 423 hundredths counts as 4 mm: a left margin of 3
// becomes 4, one of 10 stays.
void TvlReportMgr::FitMarginsToPrinter()
{
    const PrinterMinMargins m = GetPrinterMinMargins();
    // Whole millimetres, truncated.
    if (m.left / 100 > leftmargin)
        leftmargin = m.left / 100;
    if (m.top / 100 > topmargin)
        topmargin = m.top / 100;
    if (m.right / 100 > rightmargin)
        rightmargin = m.right / 100;
    if (m.bottom / 100 > bottommargin)
        bottommargin = m.bottom / 100;
}

void TvlReportMgr::setPrinterMarginProvider(PrinterMarginProvider provider)
{
    marginProvider() = std::move(provider);
}

TvlReportMgr &ReportMgr()
{
    static TvlReportMgr mgr;
    return mgr;
}

} // namespace wdorn
