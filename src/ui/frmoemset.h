#pragma once
// The OEM settings dialog: the start picture and the reseller record.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace wdorn {

class TfrmOemSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOemSet(QWidget *owner = nullptr);
    QLineEdit *Edit(const QString &name) const;
    void btnSelectGraphClick();
    void btnCancelClick();   // forgets the start picture, keeps the record as it was
    void btnCloseClick();    // saves the record
    QLabel *Preview() const { return m_image; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showGraph();
    QLabel *m_image;
    QRect m_allowed;  // where the client area may lie: the work area less the title bar
};

} // namespace wdorn
