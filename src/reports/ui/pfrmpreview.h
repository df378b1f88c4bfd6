#pragma once
// "打印预览": the one preview window of every report. It generates the report's pages, shows them with
// paging and zoom, changes the paper (page setup, custom page), prints a page range on the report's
// paper and saves the report as text, RTF, spreadsheet, HTML or PDF.
#include "platform/report.h"

#include <QWidget>
#include <functional>

class QLabel;
class QMenu;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class QToolButton;
class QFrame;
class QPrinter;

namespace wdorn {

class ReportPageView;

class Tpfrmpreview : public QWidget {
    Q_OBJECT
public:
    explicit Tpfrmpreview(QWidget *parent = nullptr);
    ~Tpfrmpreview() override;

    // Attaches the report (not owned); nullptr raises "Report is null when call SetReport(). ".
    void SetReport(Report *report);
    Report *report() const { return m_report; }
    // (Re)generates and shows the attached report.
    void StartPreview();
    // The preview-ready step: colours, current title, the report's own handler (its paper), shapes,
    // then the pages.
    void OnRepPreview();
    // Shows a report whose pages are already generated, without running its handler again.
    void AttachPrinter(Report *report);

    int currentPage() const;
    int zoom() const;
    void UpdatePageStatus(int page);
    QString statusText(int panel) const;

    // Commands of the tool bars (public so that menus and tests reach them).
    void First();
    void Previous();
    void Next();
    void Last();
    void setZoom(int percent);          // clamped to 5..200
    // The pop-up menu's items: copies of the zoom bar's and the command bar's buttons.
    void FillPopMenu(QMenu *menu);
    void setPage(int page);             // clamped to 1..pages available
    void PageSetup();
    void DefinePage();
    void Print();
    void SaveAs();
    // Writes the report to a file of the filter's format (1-based filter index, as the save dialog
    // counts); errors are shown to the operator. True when written.
    bool SaveAsFile(const QString &fileName, int filterIndex);
    // Prints pages first..last with the printer as the print dialog left it.
    void PrintReport(QPrinter &printer, int first, int last);

    // The default file name of "另存为": the title followed by today's date.
    static QString defaultSaveName(const QString &title, const QDate &today);

    // Previews alive in the program (the main window does not close while one is open).
    static int liveCount();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setBusy(bool busy);
    void pagesReady();
    void placePagePanel();
    void applyPrinterColours();

    Report *m_report = nullptr;
    bool m_generating = false;
    QList<QColor> m_savedColours;

    QWidget *PanelTop;
    QSpinBox *CSpinEditZoom;
    QSpinBox *CSpinEditPage;
    QLabel *lblTotalCnt;
    QToolButton *btnFirst, *btnPrevious, *btnNext, *btnLast;
    QWidget *ToolBarZoom, *ToolBarButtons;
    QToolButton *tbnPageSetUp, *tbnDefine, *tbnPrint, *tbnSaveAs, *tbnClose;
    ReportPageView *QRPreview;
    QFrame *PanelPageSel;
    QToolButton *sbtnPrevious, *sbtnNext;
    QProgressBar *CGaugeProgress;
    QStatusBar *StatusBar1;
    QLabel *m_panels[5];
    QPoint m_dragOffset;
};

// Shows the report in a new preview window and returns when the window has closed. The caller owns
// the report. No report raises "没有指定报表实例。".
void PreviewReport(Report *report);

// The main window embeds the preview as an MDI child through this hook (returns false when it does
// not); without it, or while a modal window shows, the preview is a stay-on-top maximised window.
void setPreviewMdiHost(std::function<bool(QWidget *)> host);

// The report pack's preview interface: one window, created on first use, showing an already
// generated report.
class TvlQRPreviewInterface {
public:
    static Tpfrmpreview *Show(Report *report);
    static Tpfrmpreview *ShowModal(Report *report);
};

} // namespace wdorn
