/*
 * Moves page settings between the report manager and a QPrinter. FillDevMode reloads the current
 * report's paper and writes it to the printer, while the installed margin provider answers the
 * manager with the selected printer's minimum margins. Both depend on one process-wide selected
 * name, filled from the system default on its first read.
 */
#include "reports/ui/vlreportprinter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <optional>

namespace wdorn {

namespace {
// The optional separates "not chosen yet" from a chosen empty name, so an empty name that was set
// is kept and not replaced by the default.
std::optional<QString> &selectedName()
{
    static std::optional<QString> name;
    return name;
}
} // namespace

QString selectedPrinterName()
{
    if (!selectedName())
        selectedName() = QPrinterInfo::defaultPrinterName();
    return *selectedName();
}

void setSelectedPrinterName(const QString &name)
{
    selectedName() = name;
}

// Colour is assumed when nothing contradicts it: with no name, an unknown printer or an empty mode
// list.
bool selectedPrinterIsColour()
{
    const QString name = selectedPrinterName();
    if (name.isEmpty())
        return true;
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return true;
    const QList<QPrinter::ColorMode> modes = info.supportedColorModes();
    return modes.isEmpty() || modes.contains(QPrinter::Color);
}

void FillDevMode(QPrinter &printer, const QString &deviceName)
{
    TvlReportMgr &mgr = ReportMgr();
    mgr.LoadReportPaper(mgr.CurrentTitle);
    if (!deviceName.isEmpty())
        printer.setPrinterName(deviceName);
    // The device mode held tenths of a millimetre, truncated.
    const double w = std::trunc(mgr.width * 10) / 10.0;
    // A length of 296.97 becomes 2969 tenths and so 296.9.
    const double l = std::trunc(mgr.length * 10) / 10.0;
    printer.setPageSize(QPageSize(QSizeF(w, l), QPageSize::Millimeter, mgr.CurrentTitle.left(31), QPageSize::ExactMatch));
    // Landscape needs orientation 2 and a width below the length: 210 x 297 turns, 297 x 210 stays
    // Portrait.
    printer.setPageOrientation(mgr.orientation == 2 && w < l ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setCopyCount(std::max<int>(1, mgr.Copies));
    printer.setCollateCopies(mgr.Collate != 0);
    printer.setColorMode(selectedPrinterIsColour() ? QPrinter::Color : QPrinter::GrayScale);
}

PrinterMinMargins GetPrinterMinMargins(QPrinter &printer)
{
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF mm = layout.minimumMargins();
    PrinterMinMargins out;
    out.left = int(std::trunc(mm.left() * 100));
    out.top = int(std::trunc(mm.top() * 100));
    out.right = int(std::trunc(mm.right() * 100));
    out.bottom = int(std::trunc(mm.bottom() * 100));
    return out;
}

void installPrinterMarginProvider()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    TvlReportMgr::setPrinterMarginProvider([] {
        const QString name = selectedPrinterName();
        if (name.isEmpty())
            return PrinterMinMargins();
        QPrinter printer;
        printer.setPrinterName(name);
        return GetPrinterMinMargins(printer);
    });
}

} // namespace wdorn
