#pragma once
// The monthly rule of one extension and the scope it then applies to, in two modes: initialise
// ("初始化月统计规则", with the start of monthly statistics) and modify ("修改月统计规则"). Writes
// only into the extension record it is given.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

namespace wdorn {

class TPhoneUser;

class TfrmYueTongJiRule : public QDialog {
    Q_OBJECT
public:
    enum Mode { Initialise, Modify };
    // A rule without start gets the database time in the record itself.
    TfrmYueTongJiRule(QWidget *owner, TPhoneUser *user, Mode mode);

    int Scope() const { return m_scope; }
    QComboBox *ComboBoxRuleRange() const { return m_range; }
    QDateTimeEdit *InitDateTimePicker() const { return m_init; }
    QLineEdit *EditYueZuJin() const { return m_rent; }
    QLineEdit *EditYueBuZhu() const { return m_subsidy; }
    QLineEdit *EditYueTongJiDay() const { return m_day; }
    QPushButton *btnOk() const { return m_ok; }

    // "确认": asks, then writes the rule and the scope into the record.
    void Confirm();

private:
    TPhoneUser *m_user;
    Mode m_mode;
    int m_scope = 0;
    QComboBox *m_range;
    QDateTimeEdit *m_init;
    QLineEdit *m_rent, *m_subsidy, *m_day;
    QCheckBox *m_yaJinControl, *m_leftToZero, *m_filter, *m_shiHua, *m_auto;
    QPushButton *m_ok;
};

// Shows the dialog modally; true when the operator confirmed (the rule and scope are then in user).
bool ShowYueTongJiRuleDialog(QWidget *owner, TPhoneUser *user, TfrmYueTongJiRule::Mode mode, int *scope);

} // namespace wdorn
