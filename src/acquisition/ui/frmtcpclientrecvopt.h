#pragma once
// Option form of the TCP client that receives records from a remote host.
#include "acquisition/recvsettings.h"

#include <QWidget>

class QLineEdit;

namespace wdorn {

class TfrmTcpClientRecvOpt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTcpClientRecvOpt(QWidget *owner);   // loads the settings
    ~TfrmTcpClientRecvOpt() override;

    void SaveSettings();   // raises on a store failure

    QLineEdit *EditRemoteHost = nullptr;
    QLineEdit *EditRemotePort = nullptr;

private:
    TTcpClientRecvOpt m_opt;
};

extern TfrmTcpClientRecvOpt *frmTcpClientRecvOpt;

} // namespace wdorn
