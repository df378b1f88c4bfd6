#pragma once
// TvlPanel: a raised panel whose font and background colour are mirrored by its option holder
// TvlPanelOpt (a change on either side is copied to the other), and which can float centred on the
// screen in a window of its own.
#include "ui/components/syscolors.h"
#include "ui/components/vlusercomponent.h"

#include <QFont>
#include <QFrame>

namespace wdorn {

class TvlPanelOpt : public TvlUserComponent {
    Q_OBJECT
public:
    explicit TvlPanelOpt(QObject *owner = nullptr);   // font 宋体 10 black, back colour clBtnFace

    QFont Font() const { return m_font; }
    TColor FontColor() const { return m_fontColor; }
    void setFont(const QFont &font, TColor color);
    TColor BackColor() const { return m_backColor; }
    void setBackColor(TColor color);

signals:
    void fontChanged(QObject *sender);
    void backColorChanged(QObject *sender);

private:
    QFont m_font;
    TColor m_fontColor = clBlack;
    TColor m_backColor = clBtnFace;
};

class TvlPanel : public QFrame {
    Q_OBJECT
public:
    explicit TvlPanel(QWidget *parent = nullptr);

    TvlPanelOpt *UserOpt() const { return m_opt; }
    TColor Color() const { return m_color; }
    void setColor(TColor color);
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor color);

    // Floats the panel in a window of its own, titled caption, centred on the primary screen, and shows it.
    void ShowFloatDlg(const QString &caption);

signals:
    // Published for designers of forms; nothing fires them.
    void OnFloating(QObject *sender);
    void OnHide(QObject *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TvlPanelOpt *m_opt;
    TColor m_color = clBtnFace;
    TColor m_fontColor = clBlack;
    bool m_syncing = false;
};

} // namespace wdorn
