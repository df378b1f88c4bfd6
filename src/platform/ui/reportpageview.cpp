/*
 * Draws one page of a report as white paper with a shadow, on a canvas inside a scroll area. A
 * change of report, zoom or page ends in refresh, which sizes the canvas from the page's pixel
 * size and asks for a repaint; the canvas then reads the view's current state. The report is
 * borrowed and must stay alive until it is replaced or cleared.
 */
#include "platform/ui/reportpageview.h"

#include "platform/report.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace wdorn {

namespace {
constexpr int kPaperGap = 12;
}

class ReportPageView::Canvas : public QWidget {
public:
    explicit Canvas(ReportPageView *view) : QWidget(view), m_view(view)
    {
        // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        const Report *r = m_view->m_report;
        if (!r || r->pageCount() == 0)
            return;
        const QSize s = m_view->pageSizeInPixels();
        // Centred, but never nearer to the left edge than the gap: a canvas 1000 wide with paper
        // 800 wide starts it at 100.
        const QRect paper(std::max(kPaperGap, (width() - s.width()) / 2), kPaperGap, s.width(), s.height());
        p.fillRect(paper.translated(3, 3), QColor(64, 64, 64));
        p.fillRect(paper, Qt::white);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Clamped again because the report may have fewer pages now than when m_page was set;
        // paintPage counts from 0.
        const int index = std::clamp(m_view->m_page, 1, r->pageCount()) - 1;
        r->paintPage(p, index, QRectF(paper));
    }

private:
    ReportPageView *m_view;
};

ReportPageView::ReportPageView(QWidget *parent) : QScrollArea(parent), m_canvas(new Canvas(this))
{
    setObjectName(QStringLiteral("QRPreview"));
    setWidget(m_canvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Dark);
    refresh();
}

// Goes back to page 1 without emitting pageChanged.
void ReportPageView::setReport(const Report *report)
{
    m_report = report;
    m_page = 1;
    refresh();
}

int ReportPageView::pageCount() const
{
    return m_report ? m_report->pageCount() : 0;
}

QSize ReportPageView::pageSizeInPixels() const
{
    if (!m_report)
        return {};
    // Pixels per millimetre at the zoom: 96 dpi at 50 percent gives about 1.89, so 210 mm become
    // 397 pixels.
    const double dpmm = logicalDpiX() / 25.4 * m_zoom / 100.0;
    return QSize(int(std::lround(m_report->page.width * dpmm)), int(std::lround(m_report->page.length * dpmm)));
}

void ReportPageView::setZoom(int percent)
{
    m_zoom = std::clamp(percent, 5, 200);
    refresh();
}

void ReportPageView::setPageNumber(int page)
{
    // Without pages the count is taken as 1, which keeps the clamp's range valid.
    const int count = std::max(1, pageCount());
    const int p = std::clamp(page, 1, count);
    // The same page is only redrawn: the scroll position stays and no signal goes out.
    if (p == m_page)
        return refresh();
    m_page = p;
    refresh();
    verticalScrollBar()->setValue(0);
    emit pageChanged(m_page);
}

void ReportPageView::refresh()
{
    const QSize s = pageSizeInPixels();
    m_canvas->resize(std::max(s.width() + 2 * kPaperGap, viewport()->width()), s.height() + 2 * kPaperGap);
    m_canvas->update();
}

void ReportPageView::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() - notches * bar->singleStep());
    }
    event->accept();
}

} // namespace wdorn
