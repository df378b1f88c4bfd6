/*
 * Edits the host and port from which records are received as a TCP client. The constructor shows
 * the stored values, and SaveSettings carries the boxes back into the same settings member before
 * storing it. The port check is shared with the TCP server form, whose header is included for it.
 */
#include "acquisition/ui/frmtcpclientrecvopt.h"

#include "acquisition/ui/frmtcpserverrecvopt.h"
#include "ui/components/vlgroupbox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace wdorn {

TfrmTcpClientRecvOpt *frmTcpClientRecvOpt = nullptr;

TfrmTcpClientRecvOpt::TfrmTcpClientRecvOpt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmTcpClientRecvOpt"));
    auto *top = new QVBoxLayout(this);
    auto *box = new TvlGroupBox(QStringLiteral("作为TCP客户端接收话单"), this);
    auto *grid = new QGridLayout(box);
    EditRemoteHost = new QLineEdit(box);
    EditRemoteHost->setObjectName(QStringLiteral("EditRemoteHost"));
    EditRemotePort = new QLineEdit(box);
    EditRemotePort->setObjectName(QStringLiteral("EditRemotePort"));
    EditRemotePort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), EditRemotePort));
    grid->addWidget(new QLabel(QStringLiteral("远程主机地址"), box), 0, 0);
    grid->addWidget(EditRemoteHost, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("远程端口号"), box), 1, 0);
    grid->addWidget(EditRemotePort, 1, 1);
    top->addWidget(box);
    top->addStretch(1);
    EditRemoteHost->setText(m_opt.Host);
    EditRemotePort->setText(QString::number(m_opt.Port));
    frmTcpClientRecvOpt = this;
}

TfrmTcpClientRecvOpt::~TfrmTcpClientRecvOpt()
{
    // A form built later may own the pointer by now; it must then stay set.
    if (frmTcpClientRecvOpt == this)
        frmTcpClientRecvOpt = nullptr;
}

void TfrmTcpClientRecvOpt::SaveSettings()
{
    m_opt.Host = EditRemoteHost->text();
    // The current port is the fallback: an empty box or "70000" leaves it unchanged, while the
    // host above is taken as typed.
    m_opt.Port = PortFromText(EditRemotePort->text(), m_opt.Port);
    m_opt.SaveSettings();
}

} // namespace wdorn
