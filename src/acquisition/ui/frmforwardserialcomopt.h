/*
 * Declares a form that keeps its own copy of the port settings in m_comm and shares its six port
 * boxes with a SerialOptControls helper.
 */
#pragma once
// Option form of the forwarding serial port.
#include "acquisition/serialcomm.h"
#include "acquisition/ui/frmpbxrs232opt.h"

#include <QWidget>

class QCheckBox;
class QComboBox;

namespace wdorn {

class TfrmForwardSerialComOpt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmForwardSerialComOpt(QWidget *owner);   // loads the settings
    ~TfrmForwardSerialComOpt() override;

    void SaveSerialOptions();   // raises on a store failure
    // Same operation under the name the other option forms use for storing.
    void SaveSettings() { SaveSerialOptions(); }

    QComboBox *cbxForwardCom = nullptr;
    QComboBox *cbxForwardBaud = nullptr;
    QComboBox *cbxForwardByteSize = nullptr;
    QComboBox *cbxForwardStopBit = nullptr;
    QComboBox *cbxForwardParity = nullptr;
    QComboBox *cbxForwardFlowCtrl = nullptr;
    QCheckBox *CheckBoxBForwardData = nullptr;

private:
    // Working copy: edits in the boxes reach it only in SaveSerialOptions.
    TForwardComm m_comm;
    SerialOptControls m_controls;
};

extern TfrmForwardSerialComOpt *frmForwardSerialComOpt;

} // namespace wdorn
