/*
 * Keeps one text and one width per panel and derives the rest from them: GetPanelRect adds up the
 * widths, and painting, hit testing, tooltips and double clicks all go through it. Even indexes
 * are labels filled by the constructor, odd ones are values drawn navy in a frame. A font change
 * measures the panels again, while a resize changes only the last one.
 */
#include "ui/mainstatusbar.h"

#include "app/ui/vlcontrolsfunc.h"
#include "app/vlappbase.h"
#include "ui/components/syscolors.h"
#include "ui/vlhintwindow.h"

#include "db/dbaccount.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>
#include <qdrawutil.h>

namespace wdorn {

MainStatusBar::MainStatusBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StatusBarMain"));
    for (int i = 0; i < kPanelCount; ++i)
        m_widths[i] = kWidths[i];
    m_texts[0] = QStringLiteral("操作员");
    m_texts[2] = QStringLiteral("登入时间");
    m_texts[4] = QStringLiteral("话单格式");
    m_texts[6] = QStringLiteral("帐套信息");
    // Comes after the label texts because it measures them.
    fitWidths();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MainStatusBar::sizeHint() const
{
    return QSize(700, fontMetrics().height() + 8);
}

QString MainStatusBar::PanelText(int index) const
{
    return index >= 0 && index < kPanelCount ? m_texts[index] : QString();
}

// With a case-insensitive cs, a text that differs only in case counts as unchanged, so the old
// spelling stays and false is returned.
bool MainStatusBar::SetPanelText(int index, const QString &text, Qt::CaseSensitivity cs)
{
    if (index < 0 || index >= kPanelCount || m_texts[index].compare(text, cs) == 0)
        return false;
    m_texts[index] = text;
    update();
    return true;
}

int MainStatusBar::PanelWidth(int index) const
{
    return index >= 0 && index < kPanelCount ? m_widths[index] : 0;
}

// At the design widths the first seven panels take 605 pixels: a bar of 700 gives the last one 95,
// a bar of 650 leaves it at its minimum of 80.
void MainStatusBar::StretchLastPanel()
{
    int before = 0;
    for (int i = 0; i < kPanelCount - 1; ++i)
        before += m_widths[i];
    m_widths[kPanelCount - 1] = qMax(kWidths[kPanelCount - 1], width() - before);
}

QRect MainStatusBar::GetPanelRect(int index) const
{
    if (index < 0 || index >= kPanelCount)
        return {};
    int s = 0;
    for (int i = 0; i < index; ++i)
        s += m_widths[i];
    const int b = 0;
    // This QRect constructor includes both corner points, hence the second -1. At the design
    // widths panel 1 starts at 45 and is 80 wide, so it covers x from 47 to 123.
    return QRect(QPoint(s + 2, b + 1), QPoint(s + m_widths[index] - 1 - 1, height() - b - 1 - 1));
}

void MainStatusBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), tcolorToQColor(clBtnFace));
    for (int i = 0; i < kPanelCount; ++i) {
        const QRect r = GetPanelRect(i);
        if (i % 2 == 1)
            qDrawShadeRect(&p, r, palette(), true, 1);
        p.setPen(i % 2 == 1 ? tcolorToQColor(clNavy) : QColor(Qt::black));
        const QRect tr = r.adjusted(1, 0, -1, 0);
        p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(m_texts[i], Qt::ElideRight, tr.width()));
    }
}

// The gaps between panels belong to none: at the design widths, x from 44 to 46 lies between
// panels 0 and 1 and gives -1.
int MainStatusBar::PanelAt(const QPoint &pos) const
{
    for (int i = 0; i < kPanelCount; ++i) {
        if (GetPanelRect(i).contains(pos))
            return i;
    }
    return -1;
}

QString MainStatusBar::PanelHint(int index) const
{
    switch (index) {
    case 1:
        return QStringLiteral("<center><h4>当前操作员</h4></center>") + QStringLiteral("<br><hr color=red><br>")
               + QStringLiteral("双击该状态区可以“更换操作员”");
    // The full text, which the panel itself may show cut off with an ellipsis.
    case 5: return m_texts[5];
    case 7: return CurrentDbAccount.GetInfoHtml();
    default: return {};
    }
}

bool MainStatusBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = PanelAt(help->pos());
        const QString hint = index < 0 ? QString() : PanelHint(index);
        if (ApplicationHintWindow())
            ShowApplicationHint(this, help->globalPos(), hint, GetPanelRect(index));
        else if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, this, GetPanelRect(index));
        // Handled even without a hint, so the base class does not process the tooltip event as
        // well.
        return true;
    }
    return QWidget::event(event);
}

void MainStatusBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = PanelAt(event->position().toPoint());
    if (index >= 0)
        emit panelDoubleClicked(index);
}

void MainStatusBar::fitWidths()
{
    // Text inside a panel: 2 pixels of gap, 1 of frame and 1 of padding on each side.
    constexpr int margin = 8;
    const QString loginTime = AppDateTimeToText(QDateTime(QDate(2000, 12, 28), QTime(20, 28, 28)));
    for (int i = 0; i < kPanelCount - 1; ++i) {
        // Only the labels and the login time are measured; the sample date has two digits in
        // month, day and hour. Other values pass an empty text.
        const QString longest = i == 3 ? loginTime : i % 2 == 0 ? m_texts[i] : QString();
        m_widths[i] = FitPanelWidth(font(), kWidths[i], longest, margin);
    }
    StretchLastPanel();
    update();
}

void MainStatusBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitWidths();
}

void MainStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    StretchLastPanel();
}

} // namespace wdorn
