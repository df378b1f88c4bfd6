/*
 * Lets the user switch TCP forwarding on or off and enter the address and port of the receiving
 * server. The constructor builds the controls and fills them from the settings member; saving
 * copies them back into that member and stores it. Edits stay in the controls until then. A global
 * pointer leads to the form while it exists.
 */
#include "acquisition/ui/frmtcpclientfwdopt.h"

#include "ui/components/vlgroupbox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace wdorn {

TfrmTcpClientFwdOpt *frmTcpClientFwdOpt = nullptr;

TfrmTcpClientFwdOpt::TfrmTcpClientFwdOpt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmTcpClientFwdOpt"));
    auto *top = new QVBoxLayout(this);
    CheckBoxForwardDataByTcp = new QCheckBox(QStringLiteral("启用TCP/IP协议转发数据"), this);
    CheckBoxForwardDataByTcp->setObjectName(QStringLiteral("CheckBoxForwardDataByTcp"));
    top->addWidget(CheckBoxForwardDataByTcp);
    auto *box = new TvlGroupBox(QStringLiteral("接收转发数据的TCP服务端"), this);
    auto *grid = new QGridLayout(box);
    EditRemoteSrvIP = new QLineEdit(box);
    EditRemoteSrvIP->setObjectName(QStringLiteral("EditRemoteSrvIP"));
    EditRemoteSrvPort = new QLineEdit(box);
    EditRemoteSrvPort->setObjectName(QStringLiteral("EditRemoteSrvPort"));
    EditRemoteSrvPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), EditRemoteSrvPort));
    grid->addWidget(new QLabel(QStringLiteral("服务端IP地址"), box), 0, 0);
    grid->addWidget(EditRemoteSrvIP, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("服务端端口号"), box), 1, 0);
    grid->addWidget(EditRemoteSrvPort, 1, 1);
    top->addWidget(box);
    auto *note = new QLabel(QStringLiteral("注：通过TCP/IP 协议转发本机收到的数据，通常不需要设置。"), this);
    note->setWordWrap(true);
    top->addWidget(note);
    top->addStretch(1);
    EditRemoteSrvIP->setText(m_opt.RemoteSrvIp);
    EditRemoteSrvPort->setText(QString::number(m_opt.RemoteSrvPort));
    CheckBoxForwardDataByTcp->setChecked(m_opt.BForwardByTcp);
    frmTcpClientFwdOpt = this;
}

TfrmTcpClientFwdOpt::~TfrmTcpClientFwdOpt()
{
    // Cleared only if it still points here, so that destroying an older form does not drop a newer
    // one.
    if (frmTcpClientFwdOpt == this)
        frmTcpClientFwdOpt = nullptr;
}

void TfrmTcpClientFwdOpt::SaveTcpOptions()
{
    // The address is taken as typed, with no trimming or format check.
    m_opt.RemoteSrvIp = EditRemoteSrvIP->text();
    bool ok = false;
    const int port = EditRemoteSrvPort->text().trimmed().toInt(&ok);
    // An empty box gives 0 here and does not keep the earlier port, unlike the forms that go
    // through PortFromText.
    m_opt.RemoteSrvPort = ok ? port : 0;
    m_opt.BForwardByTcp = CheckBoxForwardDataByTcp->isChecked();
    m_opt.SaveSettings();
}

} // namespace wdorn
