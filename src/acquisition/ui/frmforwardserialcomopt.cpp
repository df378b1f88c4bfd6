/*
 * Edits the serial port used to pass on received data. The constructor lets the shared
 * SerialOptControls build the six port boxes, then fills them from m_comm; SaveSerialOptions runs
 * the same path backwards and stores the result.
 */
#include "acquisition/ui/frmforwardserialcomopt.h"

#include "ui/components/vlgroupbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace wdorn {

TfrmForwardSerialComOpt *frmForwardSerialComOpt = nullptr;

TfrmForwardSerialComOpt::TfrmForwardSerialComOpt(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmForwardSerialComOpt"));
    auto *top = new QVBoxLayout(this);
    CheckBoxBForwardData = new QCheckBox(QStringLiteral("启用串口转发数据"), this);
    CheckBoxBForwardData->setObjectName(QStringLiteral("CheckBoxBForwardData"));
    top->addWidget(CheckBoxBForwardData);
    auto *box = new TvlGroupBox(QStringLiteral("转发数据的串口参数"), this);
    auto *grid = new QGridLayout(box);
    // Object names of the six boxes, in the same order as the members are picked up below; keep
    // the two in step.
    static const char *const names[6] = {"cbxForwardCom", "cbxForwardBaud", "cbxForwardByteSize",
                                         "cbxForwardStopBit", "cbxForwardParity", "cbxForwardFlowCtrl"};
    m_controls.build(box, grid, names);
    // These members are second pointers to the boxes held by m_controls, so both names reach the
    // same widget.
    cbxForwardCom = m_controls.comm;
    cbxForwardBaud = m_controls.baud;
    cbxForwardByteSize = m_controls.byteSize;
    cbxForwardStopBit = m_controls.stopBit;
    cbxForwardParity = m_controls.parity;
    cbxForwardFlowCtrl = m_controls.flow;
    top->addWidget(box);
    auto *note = new QLabel(QStringLiteral("注：通过串口转发本机收到的数据，通常不需要设置。"), this);
    note->setWordWrap(true);
    top->addWidget(note);
    top->addStretch(1);
    m_controls.load(m_comm);
    CheckBoxBForwardData->setChecked(m_comm.BForwardComm);
    frmForwardSerialComOpt = this;
}

TfrmForwardSerialComOpt::~TfrmForwardSerialComOpt()
{
    if (frmForwardSerialComOpt == this)
        frmForwardSerialComOpt = nullptr;
}

void TfrmForwardSerialComOpt::SaveSerialOptions()
{
    m_controls.store(m_comm);
    // The forwarding switch is not one of the six port boxes, so it is copied separately, before
    // m_comm is stored.
    m_comm.BForwardComm = CheckBoxBForwardData->isChecked();
    m_comm.SaveSettings();
}

} // namespace wdorn
