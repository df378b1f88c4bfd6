/*
 * Shows this machine's address and edits the port on which records are received as a TCP server.
 * The port travels from the settings member to the box at construction and back on saving, through
 * a range check that the TCP client form also uses. A refused entry leaves the stored port in
 * force without a message.
 */
#include "acquisition/ui/frmtcpserverrecvopt.h"

#include "app/vlcommonfunc.h"
#include "ui/components/vlgroupbox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace wdorn {

TfrmTcpServerRecvOpt *frmTcpServerRecvOpt = nullptr;

int PortFromText(const QString &text, int fallback)
{
    // The range test is needed besides the boxes' validators, which let five digits through:
    // "70000" and "0" both yield the fallback, "8080" yields 8080.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v >= 1 && v <= 65535 ? v : fallback;
}

TfrmTcpServerRecvOpt::TfrmTcpServerRecvOpt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmTcpServerRecvOpt"));
    auto *top = new QVBoxLayout(this);
    auto *box = new TvlGroupBox(QStringLiteral("作为TCP服务端接收话单"), this);
    auto *grid = new QGridLayout(box);
    // The address is fetched once, at construction; the label does not follow a later change.
    lblSocketServerIp = new QLabel(GetLocalIpAddress(), box);
    lblSocketServerIp->setObjectName(QStringLiteral("lblSocketServerIp"));
    EditSrvPort = new QLineEdit(box);
    EditSrvPort->setObjectName(QStringLiteral("EditSrvPort"));
    EditSrvPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), EditSrvPort));
    grid->addWidget(new QLabel(QStringLiteral("本机IP地址"), box), 0, 0);
    grid->addWidget(lblSocketServerIp, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("服务端口号"), box), 1, 0);
    grid->addWidget(EditSrvPort, 1, 1);
    top->addWidget(box);
    // The range in this note is advice: saving also accepts a port below 1000.
    auto *note = new QLabel(QStringLiteral("注：建议服务端口号在1000--65535之间，") +
                                QStringLiteral("并且不要和本机其它服务程序的端口号冲突."),
                            this);
    note->setObjectName(QStringLiteral("LabelNote"));
    note->setWordWrap(true);
    top->addWidget(note);
    top->addStretch(1);
    EditSrvPort->setText(QString::number(m_opt.SrvPort));
    frmTcpServerRecvOpt = this;
}

TfrmTcpServerRecvOpt::~TfrmTcpServerRecvOpt()
{
    // Leaves the pointer alone when a later form has replaced this one.
    if (frmTcpServerRecvOpt == this)
        frmTcpServerRecvOpt = nullptr;
}

void TfrmTcpServerRecvOpt::SaveTcpOptions()
{
    m_opt.SrvPort = PortFromText(EditSrvPort->text(), m_opt.SrvPort);
    m_opt.SaveSettings();
}

} // namespace wdorn
