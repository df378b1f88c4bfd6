#pragma once
// Option form of the receiving serial port, and the six port controls it shares with the
// forwarding port's form.
#include "acquisition/serialcomm.h"

#include <QWidget>

class QComboBox;
class QGridLayout;

namespace wdorn {

// Port number, baud rate, data bits (editable number lists), stop bits, parity and flow control
// (choice-only lists selected by the stored ids).
struct SerialOptControls {
    QComboBox *comm = nullptr;
    QComboBox *baud = nullptr;
    QComboBox *byteSize = nullptr;
    QComboBox *stopBit = nullptr;
    QComboBox *parity = nullptr;
    QComboBox *flow = nullptr;

    // names: the object names of the six controls in the order above.
    void build(QWidget *parent, QGridLayout *grid, const char *const names[6]);
    void load(const IvlSerial &port);
    // A number box that holds no usable number keeps the port's value; a list index out of range
    // becomes the default id.
    void store(IvlSerial &port) const;
};

// The note under both serial forms' controls.
QString SerialMatchNote();

class TfrmPbxRS232Opt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPbxRS232Opt(QWidget *owner);   // loads the settings
    ~TfrmPbxRS232Opt() override;

    // Controls into the settings, then stores them (raises on a store failure).
    void SaveSerialOptions();
    void SaveSettings() { SaveSerialOptions(); }

    QComboBox *ComboBoxComm = nullptr;
    QComboBox *ComboBoxBaudRate = nullptr;
    QComboBox *ComboBoxByteSize = nullptr;
    QComboBox *ComboBoxStopBit = nullptr;
    QComboBox *ComboBoxParityStyle = nullptr;
    QComboBox *ComboBoxFlowControl = nullptr;

private:
    TPBXComm m_comm;
    SerialOptControls m_controls;
};

extern TfrmPbxRS232Opt *frmPbxRS232Opt;

} // namespace wdorn
