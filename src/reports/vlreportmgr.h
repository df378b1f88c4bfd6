#pragma once
// Report paper settings: each report title keeps its own paper (width, length, four margins in mm,
// paper-size code and orientation) under HKLM "\SoftWare\zeReroruZaz\paper\<title>" in the settings
// store. The one report manager loads, defaults, clamps and saves them and applies them to a layout.
// Printer forms do not exist on Linux: a custom QPageSize carries the paper, so the form functions
// keep their names and do nothing.
#include <QString>
#include <QStringList>
#include <functional>

namespace wdorn {

class Report;
class SettingsStore;

class TvlReportSize {
public:
    TvlReportSize() = default;
    TvlReportSize(double w, double l, double left, double top, double right, double bottom)
        : width(w), length(l), leftmargin(left), topmargin(top), rightmargin(right), bottommargin(bottom)
    {
    }
    double width = 210;
    double length = 297;
    double leftmargin = 10;
    double topmargin = 10;
    double rightmargin = 10;
    double bottommargin = 10;
    qint32 papersize = 256;     // user-defined paper
    qint32 orientation = 1;     // 1 portrait, 2 landscape

    bool operator==(const TvlReportSize &) const = default;
};

// A printer's unprintable margins in hundredths of a millimetre.
struct PrinterMinMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class TvlReportMgr : public TvlReportSize {
public:
    TvlReportMgr();
    virtual ~TvlReportMgr();

    static QString paperKeyPrefix();           // "\SoftWare\zeReroruZaz\paper\"

    QString KeyPath;
    QString CurrentTitle;
    TvlReportSize DefaultPaper;
    qint16 Copies = 1;
    qint16 Collate = 0;
    QStringList AddedForms;

    // Defaults of the report, then LoadReportPaper.
    void PrepareReportPaper(const QString &title, const TvlReportSize &defaults);
    // Makes the title current and reads its paper; any failure of the read puts DefaultPaper in place
    // and writes it back (a failing write raises).
    void LoadReportPaper(const QString &title);
    void ReadPaper(const QString &keyPath);    // raises SettingsError on a missing or mistyped value
    void WritePaper(const QString &keyPath);
    // Page of the layout: custom paper, portrait, mm, width, length and margins of the current paper.
    void ApplyToReport(Report &report) const;
    // Margins raised to the printer's, width clamped to 30..1000 and length to 50..1000, written.
    void SavePaper();
    PrinterMinMargins GetPrinterMinMargins() const;
    void FitMarginsToPrinter();

    // Printer forms: nothing to add or delete on Linux.
    void AddPrnPaperAndModifyDevMode() {}
    void PreparePrinterPaper(const QString &deviceName) { (void)deviceName; }
    void DeletePrnPapers() {}

    TvlReportSize paper() const { return *this; }
    void setPaper(const TvlReportSize &p) { static_cast<TvlReportSize &>(*this) = p; }

    // The settings store of the paper keys; the HKLM store unless set (tests may set their own).
    void setStore(SettingsStore *store) { m_store = store; }
    SettingsStore &store() const;

    // Where the unprintable margins of the printer selected for printing come from; the widget
    // library installs one reading the selected QPrinter. Without one the margins are 0.
    using PrinterMarginProvider = std::function<PrinterMinMargins()>;
    static void setPrinterMarginProvider(PrinterMarginProvider provider);

private:
    SettingsStore *m_store = nullptr;
};

// The one report manager of the program.
TvlReportMgr &ReportMgr();

} // namespace wdorn
