/*
 * Shows a report in a window, where it can be paged, zoomed, printed and exported. SetReport must
 * come before StartPreview, which goes through OnRepPreview to generate the pages and ends in
 * pagesReady; AttachPrinter is the shorter way for a report that may be prepared already. The
 * report is borrowed, never deleted here, and its callbacks capture the window, so they are
 * cleared when the report is replaced and when the window closes or dies. PreviewReport holds its
 * caller in a local event loop until the window signals closed.
 */
#include "reports/ui/pfrmpreview.h"

#include "app/traceinfo.h"
#include "platform/messagebox.h"
#include "platform/reportexport.h"
#include "platform/ui/reportpageview.h"
#include "platform/ui/reportprinting.h"
#include "platform/ui/waitcursor.h"
#include "reports/ui/frmselfdefinepage.h"
#include "reports/ui/vlpagesetup.h"
#include "reports/ui/vlreportprinter.h"
#include "reports/vlreportmgr.h"
#include "ui/components/vlmenumgr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace wdorn {

namespace {

// Number of preview windows alive: the constructor raises it and the destructor lowers it, so a
// closed window still counts until it is deleted.
int g_liveCount = 0;

// The host is a function-local static, built on first use and empty until setPreviewMdiHost stores
// one. It is returned by reference so that the setter can replace it.
std::function<bool(QWidget *)> &mdiHost()
{
    static std::function<bool(QWidget *)> host;
    return host;
}

// A number edit that acts only on Enter (or when it loses the focus) and takes any number typed,
// bringing it into its range: 300 in a 5..200 edit gives 200, 2 gives 5.
class ClampingSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Empty text is Intermediate so that the field can be cleared before a new number is typed.
    // Numbers outside the range are accepted here because valueFromText clamps them; the limit of
    // six digits keeps them well inside an int.
    QValidator::State validate(QString &input, int &) const override
    {
        if (input.isEmpty())
            return QValidator::Intermediate;
        static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
        return digits.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
    }
    // Text that is no number converts to 0, which the clamp lifts to the minimum.
    int valueFromText(const QString &text) const override
    {
        return std::clamp(text.toInt(), minimum(), maximum());
    }
};

// The icon comes from the parent's style, so the parent must not be null. The object name is what
// the button can be found by later.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint,
                        QStyle::StandardPixmap icon, bool textUnder)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(textUnder ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

// Makes the work window of an embedded preview the active one, in front of the others. While another
// top-level window still holds the activation (a dialog that has just closed), the work area ignores
// activations and the main window, once active again, gives the focus back to the work window that
// last had it, which then comes to the front: so the preview is made active again and given the
// focus as the main window becomes active, before the main window hands out its focus.
class ActivateOnWindowActivate : public QObject {
public:
    // The sub window is the parent, so a filter still waiting is destroyed together with it.
    explicit ActivateOnWindowActivate(QMdiSubWindow *sub) : QObject(sub), m_sub(sub) {}

    // Activates at once, and waits for the next activation of the main window only when that
    // window is not active now. A sub window outside a work area is left alone.
    static void activate(QMdiSubWindow *sub)
    {
        QMdiArea *area = sub->mdiArea();
        if (!area)
            return;
        area->setActiveSubWindow(sub);
        if (!area->window()->isActiveWindow())
            area->window()->installEventFilter(new ActivateOnWindowActivate(sub));
    }

protected:
    // Works once: the first activation removes the filter. It deletes itself through deleteLater
    // because its own method is still running, and it returns false so that the main window still
    // handles the event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            watched->removeEventFilter(this);
            // Checked again because the sub window may have been hidden or taken out of the work
            // area while the filter waited.
            if (m_sub && m_sub->isVisible() && m_sub->mdiArea()) {
                m_sub->mdiArea()->setActiveSubWindow(m_sub);
                if (QWidget *preview = m_sub->widget())
                    preview->setFocus(Qt::ActiveWindowFocusReason);
            }
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QMdiSubWindow> m_sub;
};

// Text-bearing items whose colour the monochrome rule touches.
std::vector<ReportItem *> textItems(Report *r)
{
    // The order is band by band, then item by item. applyPrinterColours matches saved colours to
    // items by this position, so the order must be the same from one call to the next.
    std::vector<ReportItem *> out;
    for (ReportBand *b : r->bands())
        for (const auto &it : b->items())
            if (it->kind != ReportItemKind::Shape)
                out.push_back(it.get());
    return out;
}

} // namespace

// Builds the two bars, the page view, the progress bar, the status bar and the floating panel,
// then connects them. No report is attached yet, so paging stays disabled until pages arrive.
Tpfrmpreview::Tpfrmpreview(QWidget *parent) : QWidget(parent)
{
    ++g_liveCount;
    setObjectName(QStringLiteral("pfrmpreview"));
    setWindowTitle(QStringLiteral("打印预览"));
    QFont f(reportFontFamily());
    f.setPixelSize(13);
    setFont(f);
    installPrinterMarginProvider();

    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    PanelTop->setFixedHeight(41 + 14);

    ToolBarZoom = new QWidget(PanelTop);
    ToolBarZoom->setObjectName(QStringLiteral("ToolBarZoom"));
    auto *zl = new QHBoxLayout(ToolBarZoom);
    zl->setContentsMargins(2, 0, 2, 0);
    zl->addWidget(new QLabel(QStringLiteral(" 显示比列:"), ToolBarZoom));
    CSpinEditZoom = new ClampingSpinBox(ToolBarZoom);
    CSpinEditZoom->setObjectName(QStringLiteral("CSpinEditZoom"));
    CSpinEditZoom->setToolTip(QStringLiteral("可以输入后按回车键指定显示比列。"));
    CSpinEditZoom->setRange(5, 200);
    CSpinEditZoom->setSingleStep(5);
    CSpinEditZoom->setValue(100);
    // Without this, typing 150 would apply 5, 15 and 150 in turn, since the 1 is clamped to 5; now
    // the value is applied on Enter or on loss of focus.
    CSpinEditZoom->setKeyboardTracking(false);
    zl->addWidget(CSpinEditZoom);
    zl->addWidget(new QLabel(QStringLiteral(" 页码:"), ToolBarZoom));
    CSpinEditPage = new ClampingSpinBox(ToolBarZoom);
    CSpinEditPage->setObjectName(QStringLiteral("CSpinEditPage"));
    CSpinEditPage->setToolTip(QStringLiteral("可以输入后按回车键指定页面。"));
    // One page is the limit until a report supplies pages; setPage clamps to this maximum, so it
    // has to be raised before a later page can be reached.
    CSpinEditPage->setRange(1, 1);
    CSpinEditPage->setValue(1);
    CSpinEditPage->setKeyboardTracking(false);
    zl->addWidget(CSpinEditPage);
    zl->addWidget(new QLabel(QStringLiteral(" 总页数:"), ToolBarZoom));
    lblTotalCnt = new QLabel(QStringLiteral(" "), ToolBarZoom);
    lblTotalCnt->setObjectName(QStringLiteral("lblTotalCnt"));
    lblTotalCnt->setMinimumWidth(40);
    zl->addWidget(lblTotalCnt);
    btnFirst = toolButton(ToolBarZoom, "First", QStringLiteral("第一页"), QStringLiteral("第一页"), QStyle::SP_MediaSkipBackward, false);
    btnPrevious = toolButton(ToolBarZoom, "Previous", QStringLiteral("上一页"), QStringLiteral("上一页"), QStyle::SP_MediaSeekBackward, false);
    btnNext = toolButton(ToolBarZoom, "Next", QStringLiteral("下一页"), QStringLiteral("下一页"), QStyle::SP_MediaSeekForward, false);
    btnLast = toolButton(ToolBarZoom, "Last", QStringLiteral("最后一页"), QStringLiteral("最后一页"), QStyle::SP_MediaSkipForward, false);
    for (QToolButton *b : {btnFirst, btnPrevious, btnNext, btnLast})
        zl->addWidget(b);
    zl->addStretch();

    ToolBarButtons = new QWidget(PanelTop);
    ToolBarButtons->setObjectName(QStringLiteral("ToolBarButtons"));
    auto *bl = new QHBoxLayout(ToolBarButtons);
    bl->setContentsMargins(2, 0, 2, 0);
    tbnPageSetUp = toolButton(ToolBarButtons, "tbnPageSetUp", QStringLiteral("页面设置"), QStringLiteral("设置纸张大小及边距。"), QStyle::SP_FileDialogDetailedView, true);
    tbnDefine = toolButton(ToolBarButtons, "tbnDefine", QStringLiteral("自定义页面"), QStringLiteral("自定义纸张大小及边距。"), QStyle::SP_FileDialogContentsView, true);
    tbnPrint = toolButton(ToolBarButtons, "tbnPrint", QStringLiteral("打印"), QStringLiteral("打印输出"), QStyle::SP_DialogApplyButton, true);
    tbnSaveAs = toolButton(ToolBarButtons, "tbnSaveAs", QStringLiteral("另存为"), QStringLiteral("将报表存为（*.txt,*.doc,*.xlsx,*.html）等文件。"), QStyle::SP_DialogSaveButton, true);
    tbnClose = toolButton(ToolBarButtons, "tbnClose", QStringLiteral("关闭"), QStringLiteral("关闭窗口"), QStyle::SP_DialogCloseButton, true);
    for (QToolButton *b : {tbnPageSetUp, tbnDefine, tbnPrint, tbnSaveAs, tbnClose})
        bl->addWidget(b);

    auto *tl = new QHBoxLayout(PanelTop);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(ToolBarButtons);
    tl->addWidget(ToolBarZoom, 1);

    QRPreview = new ReportPageView(this);
    // Mouse events over the pages reach the view's viewport rather than this window, so the
    // context menu has to be picked up there by eventFilter.
    QRPreview->viewport()->installEventFilter(this);

    CGaugeProgress = new QProgressBar(this);
    CGaugeProgress->setObjectName(QStringLiteral("CGaugeProgress"));
    CGaugeProgress->setFixedHeight(11);
    CGaugeProgress->setTextVisible(false);
    CGaugeProgress->setRange(0, 100);
    CGaugeProgress->hide();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Minimum widths of the status panels: 0 is the page position, 1 and 3 are fixed captions, 2
    // is the printer name and 4 the paper size.
    const int widths[5] = {250, 75, 250, 65, 50};
    for (int i = 0; i < 5; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(m_panels[i]);
    }
    m_panels[1]->setText(QStringLiteral("当前打印机："));
    m_panels[2]->setText(selectedPrinterName());
    m_panels[3]->setText(QStringLiteral("纸张尺寸："));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelTop);
    layout->addWidget(QRPreview, 1);
    layout->addWidget(CGaugeProgress);
    layout->addWidget(StatusBar1);

    // The floating page panel over the preview, draggable by its caption strip.
    PanelPageSel = new QFrame(this);
    // The panel is in no layout, so it floats above the pages; placePagePanel positions it and
    // raise() keeps it in front of the view.
    PanelPageSel->setObjectName(QStringLiteral("PanelPageSel"));
    PanelPageSel->setFrameShape(QFrame::Panel);
    PanelPageSel->setFrameShadow(QFrame::Raised);
    PanelPageSel->setCursor(Qt::SizeAllCursor);
    auto *pl = new QVBoxLayout(PanelPageSel);
    pl->setContentsMargins(1, 1, 1, 1);
    pl->setSpacing(0);
    auto *strip = new QFrame(PanelPageSel);
    strip->setObjectName(QStringLiteral("PanelTopInPageSel"));
    strip->setFixedHeight(6);
    strip->setAutoFillBackground(true);
    strip->setBackgroundRole(QPalette::Highlight);
    // The strip covers part of the panel and gets its own mouse events, so it needs the filter as
    // well as the panel.
    strip->installEventFilter(this);
    pl->addWidget(strip);
    sbtnPrevious = toolButton(PanelPageSel, "sbtnPrevious", QString(), QStringLiteral("上一页"), QStyle::SP_ArrowUp, false);
    sbtnNext = toolButton(PanelPageSel, "sbtnNext", QString(), QStringLiteral("下一页"), QStyle::SP_ArrowDown, false);
    sbtnPrevious->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sbtnNext->setToolButtonStyle(Qt::ToolButtonIconOnly);
    pl->addWidget(sbtnPrevious);
    pl->addWidget(sbtnNext);
    PanelPageSel->installEventFilter(this);
    PanelPageSel->adjustSize();
    PanelPageSel->raise();

    // Both number edits and the paging buttons end in setZoom or setPage, which write the edits
    // back under a signal blocker, so the calls do not go round in circles.
    connect(CSpinEditZoom, &QSpinBox::valueChanged, this, &Tpfrmpreview::setZoom);
    connect(CSpinEditPage, &QSpinBox::valueChanged, this, &Tpfrmpreview::setPage);
    connect(btnFirst, &QToolButton::clicked, this, &Tpfrmpreview::First);
    connect(btnPrevious, &QToolButton::clicked, this, &Tpfrmpreview::Previous);
    connect(sbtnPrevious, &QToolButton::clicked, this, &Tpfrmpreview::Previous);
    connect(btnNext, &QToolButton::clicked, this, &Tpfrmpreview::Next);
    connect(sbtnNext, &QToolButton::clicked, this, &Tpfrmpreview::Next);
    connect(btnLast, &QToolButton::clicked, this, &Tpfrmpreview::Last);
    // Wraps a command so that its failure ends in an error box: an exception must not escape from
    // a slot into Qt's event loop. ReportError is caught first to show its own message text.
    auto guarded = [this](void (Tpfrmpreview::*fn)()) {
        return [this, fn] {
            try {
                (this->*fn)();
            } catch (const ReportError &e) {
                showError(e.message());
            } catch (const std::exception &e) {
                showError(QString::fromStdString(e.what()));
            }
        };
    };
    connect(tbnPageSetUp, &QToolButton::clicked, this, guarded(&Tpfrmpreview::PageSetup));
    connect(tbnDefine, &QToolButton::clicked, this, guarded(&Tpfrmpreview::DefinePage));
    connect(tbnPrint, &QToolButton::clicked, this, guarded(&Tpfrmpreview::Print));
    connect(tbnSaveAs, &QToolButton::clicked, this, guarded(&Tpfrmpreview::SaveAs));
    // The button goes through close(), so closeEvent can still refuse while pages are being
    // generated.
    connect(tbnClose, &QToolButton::clicked, this, &QWidget::close);

    resize(900, 700);
    // A hidden widget gets its resize event only when it is shown, so the panel is placed here for
    // the first time.
    placePagePanel();
    // Without a report the total counts as 1, which disables the paging buttons.
    UpdatePageStatus(1);
    CreateTraceInfo(this);
}

// A window deleted without being closed still has its report; the callbacks capture this window
// and would call into a dead object if the report went on using them.
Tpfrmpreview::~Tpfrmpreview()
{
    if (m_report) {
        m_report->onProgress = nullptr;
        m_report->onPageAvailable = nullptr;
    }
    --g_liveCount;
}

int Tpfrmpreview::liveCount()
{
    return g_liveCount;
}

// Must be called before StartPreview. A null report raises ReportError; a previous report is
// detached from the callbacks and the view first.
void Tpfrmpreview::SetReport(Report *report)
{
    if (m_report) {
        m_report->onProgress = nullptr;
        m_report->onPageAvailable = nullptr;
        QRPreview->setReport(nullptr);
    }
    if (!report)
        throw ReportError(QStringLiteral("Report is null when call SetReport(). "));
    m_report = report;
    // The saved colours belong to the former report's items by position and would be put on the
    // wrong items of the new one.
    m_savedColours.clear();
}

// Events are processed while pages are generated, so the bars and the panel are locked as a whole.
// Buttons that UpdatePageStatus disabled one by one stay disabled when their bar is enabled again.
void Tpfrmpreview::setBusy(bool busy)
{
    ToolBarButtons->setEnabled(!busy);
    ToolBarZoom->setEnabled(!busy);
    PanelPageSel->setEnabled(!busy);
}

// Also used to generate the pages anew after the paper has changed. It does nothing without a
// report; a failure leaves it as the ReportError of OnRepPreview.
void Tpfrmpreview::StartPreview()
{
    if (!m_report)
        return;
    // Only a top-level preview shows itself; an embedded one is left to the work area that holds
    // it.
    if (!parentWidget()) {
        show();
        raise();
        activateWindow();
    }
    const QString caption = ReportMgr().CurrentTitle;
    setWindowTitle(caption.isEmpty() ? QStringLiteral("打印预览") : caption);
    CGaugeProgress->setRange(0, 100);
    CGaugeProgress->setValue(0);
    CGaugeProgress->show();
    setBusy(true);
    // The view lets go of the report so that it does not paint pages that are being replaced;
    // pagesReady attaches it again.
    QRPreview->setReport(nullptr);
    OnRepPreview();
}

// For a printer without colour the text items turn black, and their own colours are kept for the
// return to a colour printer.
void Tpfrmpreview::applyPrinterColours()
{
    const std::vector<ReportItem *> items = textItems(m_report);
    if (selectedPrinterIsColour()) {
        // Colours go back only when their number still matches the items; otherwise the positions
        // could not be trusted and the items stay as they are.
        if (!m_savedColours.isEmpty() && m_savedColours.size() == int(items.size()))
            for (size_t i = 0; i < items.size(); ++i)
                items[i]->color = m_savedColours.at(int(i));
    } else {
        // Saved only once: on a second run for a monochrome printer the items are black already,
        // and saving again would lose the real colours.
        if (m_savedColours.isEmpty())
            for (ReportItem *it : items)
                m_savedColours << it->color;
        for (ReportItem *it : items)
            it->color = Qt::black;
    }
}

// Colours are applied before the pages are generated. The callbacks are set before prepare(),
// which reports through them, and pagesReady follows only when it has succeeded.
void Tpfrmpreview::OnRepPreview()
{
    if (!m_report)
        return;
    try {
        applyPrinterColours();
        ReportMgr().CurrentTitle = m_report->title;
        m_report->QuickRepPreview();
        m_report->fixShapes();
        // Processing events lets the progress bar repaint during the long run; user input is held
        // back so that no click or key acts on half-made pages.
        m_report->onProgress = [this](int percent) {
            CGaugeProgress->setValue(percent);
            if (percent >= 100)
                CGaugeProgress->hide();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        // The page limit and the total grow while pages are still being made; the maximum never
        // goes below 1, so the edit's range stays valid.
        m_report->onPageAvailable = [this](int n) {
            CSpinEditPage->setMaximum(std::max(1, n));
            lblTotalCnt->setText(QStringLiteral(" ") + QString::number(n));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        // While this is set closeEvent refuses to close, since the window must not go away while
        // prepare() is still running on its behalf.
        m_generating = true;
        m_report->prepare();
        m_generating = false;
        // Fractions are cut off, not rounded: 209.9 by 297.0 shows as 209 x 297.
        m_panels[4]->setText(QStringLiteral("%1 x %2").arg(int(std::trunc(ReportMgr().width))).arg(int(std::trunc(ReportMgr().length))));
        pagesReady();
    } catch (const std::exception &e) {
        // The bars are unlocked and the progress bar hidden before the error goes on, so the user
        // can still change the paper or close the window.
        m_generating = false;
        setBusy(false);
        CGaugeProgress->hide();
        throw ReportError(QStringLiteral("Failed to call OnRepPreview().\r\n %1\r\n ").arg(QString::fromStdString(e.what())));
    }
}

// Prepares the report only when it has no pages yet. Unlike StartPreview it sets no progress
// callbacks and does not apply the printer's colour rule.
void Tpfrmpreview::AttachPrinter(Report *report)
{
    SetReport(report);
    if (!m_report->isPrepared())
        m_report->prepare();
    setWindowTitle(m_report->title);
    pagesReady();
}

// Brings the view, the page edit, the total and the status into line with the finished pages and
// goes to page 1. The zoom is taken from its edit, so it survives a new run.
void Tpfrmpreview::pagesReady()
{
    const int count = m_report ? m_report->pageCount() : 0;
    QRPreview->setReport(m_report);
    QRPreview->setZoom(CSpinEditZoom->value());
    {
        // Setting the range or value would otherwise call setPage through valueChanged before the
        // view and the total are up to date.
        QSignalBlocker block(CSpinEditPage);
        CSpinEditPage->setMaximum(std::max(1, count));
        CSpinEditPage->setValue(1);
    }
    lblTotalCnt->setText(QStringLiteral(" ") + QString::number(count));
    setBusy(false);
    QRPreview->setPageNumber(1);
    UpdatePageStatus(1);
    CGaugeProgress->hide();
}

int Tpfrmpreview::currentPage() const
{
    return QRPreview->pageNumber();
}

int Tpfrmpreview::zoom() const
{
    return QRPreview->zoom();
}

// A panel number outside 0 to 4 gives an empty string.
QString Tpfrmpreview::statusText(int panel) const
{
    return panel >= 0 && panel < 5 ? m_panels[panel]->text() : QString();
}

// On page 1 of 3 only next and last are enabled, on page 3 of 3 only first and previous. An empty
// report counts as one page, so none of them is.
void Tpfrmpreview::UpdatePageStatus(int page)
{
    const int total = std::max(1, m_report ? m_report->pageCount() : 0);
    m_panels[0]->setText(QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(total));
    const bool back = total > 1 && page > 1;
    const bool forward = total > 1 && page < total;
    btnFirst->setEnabled(back);
    btnPrevious->setEnabled(back);
    sbtnPrevious->setEnabled(back);
    btnNext->setEnabled(forward);
    btnLast->setEnabled(forward);
    sbtnNext->setEnabled(forward);
}

// The clamp lets callers step past the ends: Previous on page 1 asks for page 0 and stays on 1.
// The edit and the status then take the page number the view reports back.
void Tpfrmpreview::setPage(int page)
{
    page = std::clamp(page, 1, CSpinEditPage->maximum());
    QRPreview->setPageNumber(page);
    {
        QSignalBlocker block(CSpinEditPage);
        CSpinEditPage->setValue(QRPreview->pageNumber());
    }
    UpdatePageStatus(QRPreview->pageNumber());
}

void Tpfrmpreview::First() { setPage(1); }
void Tpfrmpreview::Previous() { setPage(currentPage() - 1); }
void Tpfrmpreview::Next() { setPage(currentPage() + 1); }
// A report without pages asks for page 0, which setPage turns into 1.
void Tpfrmpreview::Last() { setPage(m_report ? m_report->pageCount() : 1); }

// The limits repeat those of the zoom edit, because this can be called without going through the
// edit.
void Tpfrmpreview::setZoom(int percent)
{
    percent = std::clamp(percent, 5, 200);
    QRPreview->setZoom(percent);
    QSignalBlocker block(CSpinEditZoom);
    CSpinEditZoom->setValue(percent);
}

void Tpfrmpreview::PageSetup()
{
    // The paper belongs to the report: the dialog runs also where no printer is installed.
    const QString printer = selectedPrinterName();
    ReportMgr().PreparePrinterPaper(printer);
    TvlPageSetup setup;
    const bool ok = setup.Execute(this, printer);
    // Pending events are handled first, so the closed dialog disappears from the screen before the
    // pages are generated.
    QCoreApplication::processEvents();
    // New settings need new pages, so an accepted dialog runs the whole preview again; a cancelled
    // one leaves the pages as they are.
    if (ok) {
        m_panels[2]->setText(selectedPrinterName());
        StartPreview();
    }
}

void Tpfrmpreview::DefinePage()
{
    // The result is declared outside the inner block so that the dialog is destroyed before the
    // preview starts again.
    int result;
    {
        TfrmSelfDefinePage dlg(this);
        result = dlg.exec();
    }
    QCoreApplication::processEvents();
    if (result != QDialog::Rejected)
        StartPreview();
}

// Needs a prepared report. The dialog starts from the selected printer and the full page range;
// what the user picks there is stored before PrintReport runs.
void Tpfrmpreview::Print()
{
    if (!m_report || !m_report->isPrepared())
        return;
    const int count = m_report->pageCount();
    QString name = selectedPrinterName();
    if (name.isEmpty()) {
        showWarning(QStringLiteral("没有可用的打印机，请先安装打印机。"));
        return;
    }
    ReportMgr().PreparePrinterPaper(name);
    QCoreApplication::processEvents();
    QPrinter printer(QPrinter::HighResolution);
    FillDevMode(printer, name);
    // An empty file name makes the output go to the printer; printing to a file remains a choice
    // in the dialog.
    printer.setOutputFileName(QString());
    printer.setCopyCount(1);
    printer.setFromTo(1, count);
    QPrintDialog dlg(&printer, this);
    dlg.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection
                   | QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies
                   | QAbstractPrintDialog::PrintShowPageSize);
    dlg.setMinMax(1, count);
    dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dlg.exec() != QDialog::Accepted)
        return;
    QCoreApplication::processEvents();
    name = printer.printerName();
    // The printer chosen in the dialog becomes the selected one, so later runs and the status bar
    // use it too.
    if (!name.isEmpty()) {
        setSelectedPrinterName(name);
        m_panels[2]->setText(name);
    }
    // The full range holds unless the dialog says otherwise: a selection means the page now in
    // view, and a range of 2 to 4 gives first 2 and last 4.
    int first = 1;
    int last = count;
    if (printer.printRange() == QPrinter::Selection) {
        first = last = currentPage();
    } else if (printer.printRange() == QPrinter::PageRange) {
        first = printer.fromPage();
        last = printer.toPage();
    }
    ReportMgr().Copies = qint16(printer.copyCount());
    ReportMgr().Collate = printer.collateCopies() ? 1 : 0;
    PrintReport(printer, first, last);
}

void Tpfrmpreview::PrintReport(QPrinter &printer, int first, int last)
{
    QCoreApplication::processEvents();
    try {
        // The file name chosen in the dialog is kept aside and set again after FillDevMode, so
        // printing to a file does not depend on what that call does to the printer.
        const QString output = printer.outputFileName();
        FillDevMode(printer, printer.printerName());
        printer.setOutputFileName(output);
        PrintReportPages(&printer, m_report, first, last);
    } catch (const std::exception &e) {
        throw ReportError(QString::fromStdString(e.what()));
    }
}

// The date follows the title directly, with dashes because slashes cannot stand in a file name.
QString Tpfrmpreview::defaultSaveName(const QString &title, const QDate &today)
{
    return title + today.toString(QStringLiteral("yyyy-MM-dd"));
}

void Tpfrmpreview::SaveAs()
{
    if (!m_report || !m_report->isPrepared())
        return;
    QStringList filters;
    // The filters are listed in the order of the export formats, so position 1, preselected below,
    // is the second format.
    for (int i = 0; i < 5; ++i)
        filters << reportExportFilterName(ReportExportFormat(i));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dlg(this, QStringLiteral("另存为"), folder + u'/' + defaultSaveName(m_report->title, QDate::currentDate()));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.at(1));
    dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    // The dialog may hand the filter back with its blanks changed: the pattern names the format.
    const QString chosen = dlg.selectedNameFilter();
    const std::optional<ReportExportFormat> format = reportExportFormatForFilter(chosen);
    // With an unknown filter the format would be a guess, so nothing is written and the user is
    // asked to choose again.
    if (!format) {
        showError(QStringLiteral("无法识别所选的保存类型“%1”，报表没有保存。请在“保存类型”中选择一种文件类型后再保存。")
                      .arg(chosen));
        return;
    }
    // SaveAsFile takes a filter index that counts from 1, so format 0 is passed as 1.
    SaveAsFile(dlg.selectedFiles().constFirst(), int(*format) + 1);
}

// Returns false without a message when there is no prepared report; a failed export shows its
// error first.
bool Tpfrmpreview::SaveAsFile(const QString &fileName, int filterIndex)
{
    if (!m_report || !m_report->isPrepared())
        return false;
    const ReportExportFormat format = reportExportFormatForFilterIndex(filterIndex);
    QString file = fileName;
    // Only a name without a suffix gets the format's own: "calls" is extended, while "calls.old"
    // keeps its ending whatever the format.
    if (QFileInfo(file).suffix().isEmpty())
        file += u'.' + reportExportSuffix(format);
    QString error;
    WaitCursor wait;
    const bool ok = exportReport(*m_report, format, file, &error);
    // The wait cursor ends before a possible error box, which would otherwise be shown under it.
    wait.stop();
    if (!ok)
        showError(error);
    return ok;
}

// Refused while pages are being made or the report is busy. Otherwise the report is let go
// completely, so its owner may free it afterwards, and closed is emitted last because it ends the
// waiting loops.
void Tpfrmpreview::closeEvent(QCloseEvent *event)
{
    if (m_generating || (m_report && m_report->isBusy())) {
        event->ignore();
        return;
    }
    if (m_report) {
        m_report->onProgress = nullptr;
        m_report->onPageAvailable = nullptr;
    }
    QRPreview->setReport(nullptr);
    m_report = nullptr;
    event->accept();
    emit closed();
}

// Only a top-level preview does this. Visible main windows are found by class name, which covers
// derived classes, and those already minimised are skipped.
void Tpfrmpreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimising the preview minimises the whole program.
    if (event->type() == QEvent::WindowStateChange && isWindow() && (windowState() & Qt::WindowMinimized)) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && !w->isMinimized() && w->inherits("QMainWindow"))
                w->showMinimized();
    }
}

void Tpfrmpreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePagePanel();
}

// The panel sits 40 pixels from the right edge and 100 below the bars: a panel 30 wide in a window
// of 900 starts at 830. Each resize puts it back here, even after it was dragged.
void Tpfrmpreview::placePagePanel()
{
    PanelPageSel->move(width() - PanelPageSel->width() - 40, PanelTop->height() + 100);
}

// Serves the context menu over the pages and the dragging of the floating panel; other events go
// on to the base class.
bool Tpfrmpreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QRPreview->viewport() && event->type() == QEvent::ContextMenu) {
        // The menu opens at the event's global position, so it does not matter that the event was
        // meant for the viewport. Returning true keeps it from being handled a second time.
        contextMenuEvent(static_cast<QContextMenuEvent *>(event));
        return true;
    }
    if (watched == PanelPageSel || (watched && watched->objectName() == u"PanelTopInPageSel")) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(event);
            // Keeps the distance from pointer to panel corner. Pressed at (500, 300) with the
            // panel at (400, 150) it is (100, 150); moving to (520, 310) then puts the panel at
            // (420, 160).
            m_dragOffset = me->globalPosition().toPoint() - PanelPageSel->pos();
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->buttons() & Qt::LeftButton) {
                PanelPageSel->move(me->globalPosition().toPoint() - m_dragOffset);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The menu lives on the stack, which is enough because exec returns only after it has closed.
void Tpfrmpreview::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PopMenu1"));
    FillPopMenu(&menu);
    menu.exec(event->globalPos());
}

void Tpfrmpreview::FillPopMenu(QMenu *menu)
{
    // Rebuilt on each pop-up by the menu manager: the zoom bar's buttons (the menu cleared first), a
    // line, the command buttons, with the 16-pixel menu images.
    TvlMenuMgr *mgr = findChild<TvlMenuMgr *>(QString(), Qt::FindDirectChildrenOnly);
    if (!mgr)
        mgr = new TvlMenuMgr(this);
    mgr->SetMenu(menu);
    // The images stand in the same order as the buttons in the two bars, zoom bar first; a button
    // added to a bar needs its place here as well.
    QList<QIcon> images;
    for (QToolButton *b : {btnFirst, btnPrevious, btnNext, btnLast, tbnPageSetUp, tbnDefine, tbnPrint, tbnSaveAs, tbnClose})
        images << QIcon(b->icon().pixmap(16, 16));
    mgr->SetImageList(images);
    mgr->AddToolBarToMenu(menu, ToolBarZoom, true);
    mgr->NewBottomLine(menu);
    mgr->AddToolBarToMenu(menu, ToolBarButtons, false);
}

// Returns only after the preview has been closed, so the report must stay alive during the call.
// Errors of the first run reach the caller once the window is deleted.
void PreviewReport(Report *report)
{
    if (!report)
        throw ReportError(QStringLiteral("没有指定报表实例。"));
    QPointer<Tpfrmpreview> w = new Tpfrmpreview;
    // The window is deleted at the end of this function; the pointer clears itself should
    // something else delete it earlier.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    bool embedded = false;
    // Embedding is tried only when no modal dialog is open, because such a dialog would block
    // input to a preview inside the main window.
    if (mdiHost() && !QApplication::activeModalWidget())
        embedded = mdiHost()(w);
    if (auto *sub = embedded ? qobject_cast<QMdiSubWindow *>(w->parentWidget()) : nullptr)
        ActivateOnWindowActivate::activate(sub);
    // Set before StartPreview, which is what shows a top-level window.
    if (!embedded) {
        w->setWindowFlag(Qt::WindowStaysOnTopHint);
        w->setWindowState(Qt::WindowMaximized);
    }
    QEventLoop loop;
    QObject::connect(w, &Tpfrmpreview::closed, &loop, &QEventLoop::quit);
    // A work area may delete the window without a closed signal; the loop has to end then too.
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    try {
        w->SetReport(report);
        w->StartPreview();
    } catch (...) {
        delete w;
        throw;
    }
    // Closing clears the report, so a null report means closed was already emitted; entering the
    // loop then would wait for a signal that does not come again.
    if (w && w->report())
        loop.exec();
    delete w;
}

// The host returns true when it has taken the window in. Passing an empty function turns embedding
// off, and previews open as top-level windows.
void setPreviewMdiHost(std::function<bool(QWidget *)> host)
{
    mdiHost() = std::move(host);
}

namespace {
// The one window that Show and ShowModal share; the pointer turns null when the window is deleted,
// and Show then creates another.
QPointer<Tpfrmpreview> &interfaceWindow()
{
    static QPointer<Tpfrmpreview> w;
    return w;
}
} // namespace

// Reuses the shared window, replacing the report it held. A null report raises ReportError from
// SetReport before the window is shown.
Tpfrmpreview *TvlQRPreviewInterface::Show(Report *report)
{
    if (!interfaceWindow())
        interfaceWindow() = new Tpfrmpreview(nullptr);
    Tpfrmpreview *w = interfaceWindow();
    w->AttachPrinter(report);
    w->show();
    return w;
}

// Waits until the window is closed. Closing only hides it, so the returned pointer is still valid
// but the window has let go of its report.
Tpfrmpreview *TvlQRPreviewInterface::ShowModal(Report *report)
{
    Tpfrmpreview *w = Show(report);
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(w, &Tpfrmpreview::closed, &loop, &QEventLoop::quit);
    // Without a visible window no close could follow, and the loop would not end.
    if (w->isVisible())
        loop.exec();
    return w;
}

} // namespace wdorn
