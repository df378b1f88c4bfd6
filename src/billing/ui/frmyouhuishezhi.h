#pragma once
// The charge-coefficient dialog: weekday, date and time-band coefficients on three pages. Times are
// picked, not typed. Closing stores pending rows and makes the rating reload the coefficients.
#include <QDialog>

class QPushButton;
class QTabWidget;

namespace wdorn {

class TDBGridEh;
class TDataSet;

class TfrmYouHuiSheZhi : public QDialog {
    Q_OBJECT
public:
    explicit TfrmYouHuiSheZhi(QWidget *owner);
    ~TfrmYouHuiSheZhi() override;

    void BtnAddClick();
    void BtnDeleteClick();
    void BtnCloseClick();
    void SetupTimeColumns(TDBGridEh *grid);
    void PickTimeOfDay(TDBGridEh *grid);

    TDBGridEh *ActiveGrid() const;
    TDataSet *ActiveTable() const;

    QTabWidget *PageControl1 = nullptr;
    TDBGridEh *DBGridXinQi = nullptr;
    TDBGridEh *DBGridRiQi = nullptr;
    TDBGridEh *DBGridSjd = nullptr;
    QPushButton *BtnAdd = nullptr;
    QPushButton *BtnDelete = nullptr;
    QPushButton *BtnClose = nullptr;

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool FormClose();
    bool m_closed = false;
};

extern TfrmYouHuiSheZhi *frmYouHuiSheZhi;

// Shows the dialog modally and frees it afterwards.
void ShowYouHuiSheZhiDialog(QWidget *owner);

} // namespace wdorn
