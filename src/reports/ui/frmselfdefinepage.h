#pragma once
// "自定义页面": the operator types the paper width and length and the four margins of the current
// report in millimetres; confirmed values become the report's paper (code 256, portrait) and are saved.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace wdorn {

class TfrmSelfDefinePage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelfDefinePage(QWidget *owner = nullptr);

    QLineEdit *EditPageWidth;
    QLineEdit *EditPageLength;
    QLineEdit *EditLeftMargin;
    QLineEdit *EditRightMargin;
    QLineEdit *EditTopMargin;
    QLineEdit *EditBottomMargin;
    QPushButton *btnOk;
    QPushButton *btnGetDefault;
    QPushButton *btnCancel;

    void btnOkClick();
    void btnGetDefaultClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValues(double w, double l, double left, double top, double right, double bottom);
};

} // namespace wdorn
