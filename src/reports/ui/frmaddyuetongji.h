#pragma once
// "新增或重新计算月统计": settles a chosen year and month for every registered extension through the
// monthly-statistics runner, by one job of all of them at the front of its queue, and waits for its end.
#include <QDialog>

class QComboBox;
class QPushButton;
class QSpinBox;

namespace wdorn {

class TYueJieSuan;

class TfrmAddYueTongJi : public QDialog {
    Q_OBJECT
public:
    // A holder with Yue 0 gets the current year and month.
    TfrmAddYueTongJi(QWidget *owner, TYueJieSuan *holder);

    QSpinBox *CSpinEditAddNian() const { return m_nian; }
    QComboBox *ComboBoxAddYue() const { return m_yue; }
    QPushButton *btnBeginTongJi() const { return m_begin; }
    QPushButton *btnClose() const { return m_close; }

    // The run of "开始统计".
    void BeginTongJi();

private:
    QSpinBox *m_nian;
    QComboBox *m_yue;
    QPushButton *m_begin;
    QPushButton *m_close;
};

void ShowAddYueTongJiDialog(QWidget *owner, TYueJieSuan *holder);

} // namespace wdorn
