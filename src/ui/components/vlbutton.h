#pragma once
// TvlButton: a push button cut to a rounded rectangle (corner ellipse 5 x 5, from (1, 1) to the
// button's size) after every resize; it fills no background of its own, so the parent's shows
// around the corners.
#include <QPushButton>
#include <QRegion>

namespace wdorn {

class TvlButton : public QPushButton {
    Q_OBJECT
public:
    explicit TvlButton(const QString &text = QString(), QWidget *parent = nullptr);

    // The rounded region for a button of size; the one in use is mask().
    static QRegion ButtonRegion(const QSize &size);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void SetButtonRgn();
};

} // namespace wdorn
