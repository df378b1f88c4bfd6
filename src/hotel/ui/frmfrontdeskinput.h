#pragma once
// A small input form of the front desk (room change, other charge, deposit, checkout, room state):
// captioned fields in a column and "确定"/"取消". "确定" runs the form's step; a refusal or error is
// shown and the form stays open with what was typed, success closes it.
#include <QDialog>
#include <QHash>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace wdorn {

class TfrmFrontDeskInput : public QDialog {
    Q_OBJECT
public:
    TfrmFrontDeskInput(QWidget *owner, const QString &title);

    QLineEdit *AddText(const char *name, const QString &caption, const QString &value = QString());
    QDoubleSpinBox *AddMoney(const char *name, const QString &caption, double value = 0);
    QComboBox *AddChoice(const char *name, const QString &caption, const QStringList &items, int current = 0);
    QCheckBox *AddCheck(const char *name, const QString &caption, bool checked = false);
    void AddNote(const QString &caption, const QString &text);

    QString Text(const char *name) const;
    double Money(const char *name) const;
    int ChoiceIndex(const char *name) const;
    QString ChoiceText(const char *name) const;
    bool Checked(const char *name) const;

    // The step of "确定"; it raises to refuse.
    void SetStep(std::function<void()> step) { m_step = std::move(step); }
    // Runs the step: true (and the form accepted) when it finished.
    bool Confirm();

    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addField(const char *name, const QString &caption, QWidget *field);

    QFormLayout *m_form;
    QWidget *m_first = nullptr;
    QHash<QString, QWidget *> m_fields;
    std::function<void()> m_step;
};

// A money box of the front desk: two decimals, 0 to 99,999,999.99.
QDoubleSpinBox *NewMoneyBox(QWidget *parent, double value);

} // namespace wdorn
