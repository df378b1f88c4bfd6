#pragma once
// The reception and forwarding settings dialog: the reception mode and, one option form per tab,
// the settings of every receiver, the raw capture, the daily record files and forwarding. The
// option forms are created when their tab is first shown and store their settings when the dialog
// closes, however it closes; the mode is stored and the workers restarted only on OK.
#include "acquisition/recvsettings.h"
#include "app/vlcommonfunc.h"
#include "app/vltemplate.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QPushButton;
class QTabWidget;

namespace wdorn {

class TfrmDataRecvAndForwardOpt : public QDialog {
    Q_OBJECT
public:
    // Raises "请选择数据接收方式" when the stored mode is none of the list.
    explicit TfrmDataRecvAndForwardOpt(QWidget *owner);
    ~TfrmDataRecvAndForwardOpt() override;

    void LoadRecvStyles();
    // Shows the reception tab of the selected mode (the other four hidden) and brings it to the
    // front; raises "请选择数据接收方式" when no mode is selected.
    void ShowRecvStyleTab();
    // Checks and stores the mode; closes with OK unless a check refuses.
    void BtnOkClick();

    // Every close: the option forms that exist store their settings and are freed.
    void done(int result) override;

    QComboBox *ComboBoxJfRecvStyle = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnHelp = nullptr;
    QPushButton *BtnCancel = nullptr;
    QTabWidget *PageControlComm = nullptr;
    QWidget *TabPbxRS232RecvOpt = nullptr;
    QWidget *TabLptOpt = nullptr;
    QWidget *TabTcpSercerRecvOpt = nullptr;
    QWidget *TabTcpClientRecvOpt = nullptr;
    QWidget *TabRecvByReadPbxHdFile = nullptr;
    QWidget *TabDataSaveOpt = nullptr;
    QWidget *TabForwardSerialComOpt = nullptr;
    QWidget *TabTCPClientFwdOpt = nullptr;

private:
    // The tab's OnShow: creates its option form once and puts it into the tab.
    void tabShown(QWidget *tab);
    void activateTab(QWidget *tab);
    bool okChecks();
    void freeOptionForms();

    TvlStrItems<TvlDataRecvStyle> m_styles;
    bool m_closing = false;
};

// Shows the dialog modally; unless it was cancelled, restartWorkers runs after it has gone (with
// the hourglass cursor). The dialog's own failures are reported in a message box.
void ExecDataRecvAndForwardOpt(QWidget *owner, const std::function<void()> &restartWorkers);
// The program's form: the restart stops and starts all worker threads. Always true (shown).
bool ShowDataRecvAndForwardOpt(QWidget *owner);
// Makes the acquisition services open this dialog.
void InstallDataRecvAndForwardOpt();

} // namespace wdorn
