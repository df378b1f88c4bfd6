#pragma once
// Option form of the TCP listener that receives records.
#include "acquisition/recvsettings.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace wdorn {

class TfrmTcpServerRecvOpt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTcpServerRecvOpt(QWidget *owner);   // loads the settings
    ~TfrmTcpServerRecvOpt() override;

    // A port box without a port number (1..65535) keeps the stored port; raises on a store failure.
    void SaveTcpOptions();
    void SaveSettings() { SaveTcpOptions(); }

    QLabel *lblSocketServerIp = nullptr;
    QLineEdit *EditSrvPort = nullptr;

private:
    TTcpServerRecvOpt m_opt;
};

extern TfrmTcpServerRecvOpt *frmTcpServerRecvOpt;

// The port in a digits-only box, or fallback when it holds no port number (1..65535).
int PortFromText(const QString &text, int fallback);

} // namespace wdorn
