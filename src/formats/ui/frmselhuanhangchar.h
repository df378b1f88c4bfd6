#pragma once
// The terminator picker "交换机换行符选择": an editable list of the codes 1 to 32 and an empty
// entry showing the format's terminator. OK refuses a code the line extractor can never see at the
// end of a line and asks before it writes the new code into the format object.
#include <QDialog>

class QComboBox;
class QPushButton;

namespace wdorn {

class ThdgsBase;

class TfrmSelHuanHangChar : public QDialog {
    Q_OBJECT
public:
    TfrmSelHuanHangChar(QWidget *owner, ThdgsBase *format);

    QComboBox *ComboHuanHangChar = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnClose = nullptr;

private:
    void okClick();
    ThdgsBase *m_format;
};

// Shows the picker with its top-left at point (kept inside the work area); true when a new
// terminator was written into HuanHang of the format.
bool ExecTerminatorPicker(QWidget *owner, ThdgsBase *format, const QPoint &point);

} // namespace wdorn
