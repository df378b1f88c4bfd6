#pragma once
// The main window's status bar: eight panels (labels black, values navy inside a sunken frame), the
// last one widened to the bar's width; the operator, login time and account set are repainted only
// when they change; markup hints over the operator, record-format and account-set panels.
#include "ui/vlstatusbarbasemgr.h"

#include <QDateTime>

namespace wdorn {

class TvlRuskStatusBarMgr : public TvlStatusBarBaseMgr {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 8;
    // The design widths; the labels and the login time widen theirs to fit the font (fitWidths).
    static constexpr int kWidths[kPanelCount] = {45, 80, 62, 120, 60, 180, 58, 80};

    explicit TvlRuskStatusBarMgr(QWidget *parent = nullptr);

    // Each compares first (the texts without case) and repaints only on a change.
    void SetOperator(const QString &name);
    void SetLoginTime(const QDateTime &time);
    void SetAccountSet(const QString &name);

    // The record-format text, the operator panel's note, the account set's description; "" for
    // the labels.
    QString PanelHint(int index) const override;

protected:
    void DrawPanel(QPainter &painter, int index, const QRect &rect) override;
    void changeEvent(QEvent *event) override;

private:
    void fitWidths();
};

} // namespace wdorn
