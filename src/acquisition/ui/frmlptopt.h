#pragma once
// Option form of the parallel port: base address (hexadecimal) and interrupt.
#include "acquisition/recvsettings.h"

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace wdorn {

class TfrmLptOpt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLptOpt(QWidget *owner);   // loads the settings
    ~TfrmLptOpt() override;

    // PortBase from the hexadecimal text (888 when not a number), Irql from its text (7 when not a
    // number); raises on a store failure.
    void SaveSettings();

    QLineEdit *EditPortBase = nullptr;
    QComboBox *ComboBoxIrql = nullptr;

private:
    TLptOpt m_opt;
};

extern TfrmLptOpt *frmLptOpt;

} // namespace wdorn
