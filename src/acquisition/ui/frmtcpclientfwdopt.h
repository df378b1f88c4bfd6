#pragma once
// Option form of forwarding by TCP to a remote server.
#include "acquisition/recvsettings.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace wdorn {

class TfrmTcpClientFwdOpt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTcpClientFwdOpt(QWidget *owner);   // loads the settings
    ~TfrmTcpClientFwdOpt() override;

    // The port is 0 when its box holds no number; raises on a store failure.
    void SaveTcpOptions();
    void SaveSettings() { SaveTcpOptions(); }

    QLineEdit *EditRemoteSrvIP = nullptr;
    QLineEdit *EditRemoteSrvPort = nullptr;
    QCheckBox *CheckBoxForwardDataByTcp = nullptr;

private:
    TTcpClientFwdOpt m_opt;
};

extern TfrmTcpClientFwdOpt *frmTcpClientFwdOpt;

} // namespace wdorn
