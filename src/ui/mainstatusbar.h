#pragma once
// The main window's status bar: eight owner-drawn panels (labels black, values navy inside a sunken
// frame), the last one widened to the bar's width; each value is repainted only when it changes.
#include <QString>
#include <QWidget>

namespace wdorn {

class MainStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 8;
    // The design widths; the labels and the login time widen theirs to fit the font (fitWidths).
    static constexpr int kWidths[kPanelCount] = {45, 80, 62, 120, 60, 180, 58, 80};

    explicit MainStatusBar(QWidget *parent = nullptr);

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
    // The hint markup of a panel: the record-format text, the operator panel's note, the account
    // set's description; "" for the labels.
    QString PanelHint(int index) const;

    QSize sizeHint() const override;

signals:
    void panelDoubleClicked(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitWidths();

    QString m_texts[kPanelCount];
    int m_widths[kPanelCount];
};

} // namespace wdorn
