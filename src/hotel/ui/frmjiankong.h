#pragma once
// The dial monitor "营业厅拨号监视": one row per business-hall phone with its line state, the number
// being dialled, the call's start and its running duration, fed by a box thread in monitor mode.
#include "hotel/quonthread.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QTreeWidget;

namespace wdorn {

class Tfrmjiankong : public QWidget {
    Q_OBJECT
public:
    // phones: the business-hall phones, in the order of the monitor's rows.
    Tfrmjiankong(const std::vector<TPhoneUser> &phones, QWidget *parent = nullptr);
    ~Tfrmjiankong() override;

    // Row index, state (0 idle, 1 busy) and the three texts; the label shows the server time.
    void UpdateRow(int index, int state, const QString &calledNum, const QString &start, const QString &duration);
    void sbtnCloseClick();

    QTreeWidget *ListViewJianKong = nullptr;
    QToolButton *sbtnClose = nullptr;
    QLabel *StaticText1 = nullptr;

signals:
    void monitorClosed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend Tfrmjiankong *ShowDialMonitor(QWidget *parent);
    bool m_restartPolling = false;
};

// Shows the monitor as a work window of the main window: its box thread in monitor mode takes the
// place of the polling thread (which collects the same records) until the window closes and the
// polling thread starts again. An open monitor is brought to the front.
Tfrmjiankong *ShowDialMonitor(QWidget *parent = nullptr);

extern Tfrmjiankong *frmjiankong;

} // namespace wdorn
