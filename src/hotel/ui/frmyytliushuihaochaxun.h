#pragma once
// Business-hall serial-number query: business-hall records by serial number or start time,
// optionally of one business-hall phone, with the detailed record list.
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace wdorn {

class TDBGridEh;

class TfrmYYTliushuihaochaxun : public QWidget {
    Q_OBJECT
public:
    explicit TfrmYYTliushuihaochaxun(QWidget *owner = nullptr);
    ~TfrmYYTliushuihaochaxun() override;

    void RunQuery();
    void sbtnDetailClick();
    void sbtnCloseClick();

    QRadioButton *RadioLsh = nullptr;
    QSpinBox *SpinLshFrom = nullptr;
    QSpinBox *SpinLshTo = nullptr;
    QRadioButton *RadioTime = nullptr;
    QDateTimeEdit *DateTimeFrom = nullptr;
    QDateTimeEdit *DateTimeTo = nullptr;
    QComboBox *ComboBoxPhone = nullptr;
    QToolButton *sbtnQuery = nullptr, *sbtnDetail = nullptr, *sbtnClose = nullptr;
    TDBGridEh *DBGrid = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeResult();
};

extern TfrmYYTliushuihaochaxun *frmYYTliushuihaochaxun;

TfrmYYTliushuihaochaxun *ShowYYTliushuihaochaxun(QWidget *owner);

} // namespace wdorn
