#pragma once
// A status bar of owner-drawn panels: each panel's text in its rectangle, drawn by DrawPanel; the
// last panel widened to the bar's width; hints and double clicks reported per panel.
#include <QString>
#include <QWidget>
#include <vector>

namespace wdorn {

class TvlStatusBarBaseMgr : public QWidget {
    Q_OBJECT
public:
    // widths: the design width of every panel.
    TvlStatusBarBaseMgr(std::vector<int> widths, QWidget *parent = nullptr);

    int PanelCount() const { return int(m_widths.size()); }
    QString PanelText(int index) const;
    // True when the text changed (and the bar was repainted).
    bool SetPanelText(int index, const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    int PanelWidth(int index) const;
    // Widens the last panel to the bar's client width.
    void StretchLastPanel();
    // left = S + 2, top = B + 1, right = S + width - 1, bottom = height - B - 1 (S the widths before);
    // empty for an index out of range.
    QRect GetPanelRect(int index) const;
    // The panel under a point of the bar, -1 for none.
    int PanelAt(const QPoint &pos) const;
    // The hint markup of a panel ("" for none).
    virtual QString PanelHint(int index) const;

    QSize sizeHint() const override;

signals:
    void panelDoubleClicked(int index);

protected:
    // Draws one panel in its rectangle.
    virtual void DrawPanel(QPainter &painter, int index, const QRect &rect);
    void SetPanelWidth(int index, int width);
    int DesignWidth(int index) const;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<int> m_design;
    std::vector<int> m_widths;
    std::vector<QString> m_texts;
};

} // namespace wdorn
