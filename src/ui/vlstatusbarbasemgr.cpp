/*
 * Keeps a row of text panels in three vectors of equal length: design widths, current widths and
 * texts. Panel positions are not stored; GetPanelRect adds up the widths to the left, and
 * painting, hit testing and tooltips all rely on it. Derived classes change the look through
 * DrawPanel and the tooltips through PanelHint. Each resize gives the last panel the remaining
 * width again.
 */
#include "ui/vlstatusbarbasemgr.h"

#include "ui/components/syscolors.h"
#include "ui/vlhintwindow.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace wdorn {

// The widths are copied to m_design before they are moved to m_widths, and m_texts takes its size
// from the latter. This relies on the members being declared in that order.
TvlStatusBarBaseMgr::TvlStatusBarBaseMgr(std::vector<int> widths, QWidget *parent)
    : QWidget(parent), m_design(widths), m_widths(std::move(widths)), m_texts(m_widths.size())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TvlStatusBarBaseMgr::sizeHint() const
{
    return QSize(700, fontMetrics().height() + 8);
}

QString TvlStatusBarBaseMgr::PanelText(int index) const
{
    return index >= 0 && index < PanelCount() ? m_texts[size_t(index)] : QString();
}

bool TvlStatusBarBaseMgr::SetPanelText(int index, const QString &text, Qt::CaseSensitivity cs)
{
    // When the comparison ignores case, changing "Admin" to "ADMIN" counts as no change and the
    // old spelling stays.
    if (index < 0 || index >= PanelCount() || m_texts[size_t(index)].compare(text, cs) == 0)
        return false;
    m_texts[size_t(index)] = text;
    update();
    return true;
}

int TvlStatusBarBaseMgr::PanelWidth(int index) const
{
    return index >= 0 && index < PanelCount() ? m_widths[size_t(index)] : 0;
}

void TvlStatusBarBaseMgr::SetPanelWidth(int index, int width)
{
    // Neither repaints nor refits the last panel; a caller changing widths follows up with
    // StretchLastPanel and update.
    if (index >= 0 && index < PanelCount())
        m_widths[size_t(index)] = width;
}

int TvlStatusBarBaseMgr::DesignWidth(int index) const
{
    return index >= 0 && index < PanelCount() ? m_design[size_t(index)] : 0;
}

void TvlStatusBarBaseMgr::StretchLastPanel()
{
    // back() below must not be called on an empty vector.
    if (m_widths.empty())
        return;
    int before = 0;
    for (size_t i = 0; i + 1 < m_widths.size(); ++i)
        before += m_widths[i];
    // If the other panels take 605 and the last is designed for 80, a bar of 1000 gives it 395. A
    // bar of 640 would leave 35, so it keeps 80 and runs past the edge.
    m_widths.back() = qMax(m_design.back(), width() - before);
}

QRect TvlStatusBarBaseMgr::GetPanelRect(int index) const
{
    if (index < 0 || index >= PanelCount())
        return {};
    int s = 0;
    for (int i = 0; i < index; ++i)
        s += m_widths[size_t(i)];
    const int b = 0;
    // Both corner points belong to the rectangle. A first panel 45 wide in a bar 24 high spans (2,
    // 1) to (43, 22).
    return QRect(QPoint(s + 2, b + 1), QPoint(s + m_widths[size_t(index)] - 1 - 1, height() - b - 1 - 1));
}

int TvlStatusBarBaseMgr::PanelAt(const QPoint &pos) const
{
    for (int i = 0; i < PanelCount(); ++i) {
        if (GetPanelRect(i).contains(pos))
            return i;
    }
    // Also the result for the narrow gaps between panels, which belong to none of them.
    return -1;
}

QString TvlStatusBarBaseMgr::PanelHint(int) const
{
    return {};
}

void TvlStatusBarBaseMgr::DrawPanel(QPainter &painter, int index, const QRect &rect)
{
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, PanelText(index));
}

void TvlStatusBarBaseMgr::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), tcolorToQColor(clBtnFace));
    for (int i = 0; i < PanelCount(); ++i)
        DrawPanel(p, i, GetPanelRect(i));
}

bool TvlStatusBarBaseMgr::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = PanelAt(help->pos());
        // Off the panels the hint is empty and GetPanelRect(-1) gives an empty rectangle, so a
        // tooltip left from another panel is hidden in the QToolTip case.
        const QString hint = index < 0 ? QString() : PanelHint(index);
        if (ApplicationHintWindow())
            ShowApplicationHint(this, help->globalPos(), hint, GetPanelRect(index));
        else if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, this, GetPanelRect(index));
        return true;
    }
    return QWidget::event(event);
}

void TvlStatusBarBaseMgr::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = PanelAt(event->position().toPoint());
    if (index >= 0)
        emit panelDoubleClicked(index);
}

void TvlStatusBarBaseMgr::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Works on the new width, which is already set when the resize event arrives.
    StretchLastPanel();
}

} // namespace wdorn
