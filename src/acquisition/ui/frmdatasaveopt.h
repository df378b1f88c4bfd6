#pragma once
// Option form of the raw capture limits and the daily record files.
#include "acquisition/recvsettings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace wdorn {

class TfrmDataSaveOpt : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDataSaveOpt(QWidget *owner);   // loads the settings (the save folder made sure first)
    ~TfrmDataSaveOpt() override;

    void SaveSettings();   // raises on a store failure

    void btnChooseFileSavingPathClick();

    QSpinBox *EditRawDataSize = nullptr;       // MB, 0..1000
    QSpinBox *EditRawDataLeftSize = nullptr;   // MB, 0..1000
    QCheckBox *CheckBoxSaveHdFile = nullptr;
    QPushButton *btnChooseFileSavingPath = nullptr;
    QLabel *StaticTextHdSaveFilePath = nullptr;

private:
    TRawDataSaveOpt m_raw;
    TvlHdSaveOpt m_hd;
};

extern TfrmDataSaveOpt *frmDataSaveOpt;

} // namespace wdorn
