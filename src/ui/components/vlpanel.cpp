/*
 * Paints a framed panel in one flat colour and keeps its font and colours in step with an option
 * object it owns. Signals carry changes from the options to the panel; the setters and changeEvent
 * carry them back. The echo is stopped by equality tests and, for fonts, by m_syncing.
 */
#include "ui/components/vlpanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace wdorn {

TvlPanelOpt::TvlPanelOpt(QObject *owner) : TvlUserComponent(owner)
{
    m_font.setFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei")});
    m_font.setPointSize(10);
}

void TvlPanelOpt::setFont(const QFont &font, TColor color)
{
    if (font == m_font && color == m_fontColor)
        return;
    m_font = font;
    m_fontColor = color;
    emit fontChanged(this);
}

void TvlPanelOpt::setBackColor(TColor color)
{
    if (assignChanged(m_backColor, color))
        emit backColorChanged(this);
}

TvlPanel::TvlPanel(QWidget *parent) : QFrame(parent), m_opt(new TvlPanelOpt(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(false);
    connect(m_opt, &TvlPanelOpt::fontChanged, this, [this] {
        if (m_syncing)
            return;
        // QFrame::setFont raises a FontChange event, and the flag keeps changeEvent from writing
        // that font back to the options.
        m_syncing = true;
        m_fontColor = m_opt->FontColor();
        QFrame::setFont(m_opt->Font());
        m_syncing = false;
        update();
    });
    connect(m_opt, &TvlPanelOpt::backColorChanged, this, [this] { setColor(m_opt->BackColor()); });
}

void TvlPanel::setColor(TColor color)
{
    if (!assignChanged(m_color, color))
        return;
    // This emits backColorChanged, which calls setColor again; the colour is already stored, so
    // the nested call returns at once.
    m_opt->setBackColor(color);
    update();
}

void TvlPanel::setFontColor(TColor color)
{
    if (!assignChanged(m_fontColor, color))
        return;
    m_opt->setFont(font(), color);
    update();
}

void TvlPanel::ShowFloatDlg(const QString &caption)
{
    const QSize size = this->size();
    setParent(nullptr, Qt::Tool);
    resize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // A 400 by 300 panel on a 1920 by 1080 screen at 0, 0 goes to 760, 390.
        move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
    }
    setWindowTitle(caption);
    // Needed because setParent hides the widget.
    setVisible(true);
}

void TvlPanel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(rect(), tcolorToQColor(m_color));
    // Ended before QFrame opens its own painter on the same widget.
    p.end();
    QFrame::paintEvent(event);
}

void TvlPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && !m_syncing) {
        m_syncing = true;
        m_opt->setFont(font(), m_fontColor);
        m_syncing = false;
    }
    QFrame::changeEvent(event);
}

} // namespace wdorn
