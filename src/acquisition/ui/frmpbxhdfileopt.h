#pragma once
// Option form of reading the exchange's record files: folder, file kind and the reset of the read
// history.
#include "acquisition/recvsettings.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace wdorn {

class TfrmPbxHdFileOpt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPbxHdFileOpt(QWidget *owner);   // loads and validates the settings
    ~TfrmPbxHdFileOpt() override;

    void SaveSettings();   // validates, then stores; raises on a store failure

    // Folder picker; the folder is chosen only through it.
    void btnChooseFilePathClick();
    // Asks, then deletes the read history with the record-file receiver stopped, so that every
    // record file is read again from its beginning.
    void btnResetPbxHdFileReadHisClick();

    QLineEdit *EditFilePath = nullptr;
    QPushButton *btnChooseFilePath = nullptr;
    QComboBox *ComboBoxPbxType = nullptr;
    QPushButton *btnResetPbxHdFileReadHis = nullptr;

    const TPbxHdFileOpt &Options() const { return m_opt; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TPbxHdFileOpt m_opt;
};

extern TfrmPbxHdFileOpt *frmPbxHdFileOpt;

} // namespace wdorn
