/*
 * Builds a small dialog of captioned fields and runs one caller-supplied step when it is
 * confirmed. The Add methods create the widgets, and the input ones register theirs by name
 * through addField; the readers look the name up again and cast to the widget type they expect.
 * The caller adds the fields and sets the step first, and the step can read the values because the
 * form closes only after it has finished.
 */
#include "hotel/ui/frmfrontdeskinput.h"

#include "billing/ui/billingforms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wdorn {

QDoubleSpinBox *NewMoneyBox(QWidget *parent, double value)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setDecimals(2);
    // The range has to be widened before the value is set: a new spin box stops at 99.99, so
    // 250.00 set first would be cut to 99.99 and stay there.
    box->setRange(0, 99999999.99);
    box->setValue(value);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return box;
}

TfrmFrontDeskInput::TfrmFrontDeskInput(QWidget *owner, const QString &title) : QDialog(owner)
{
    setWindowTitle(title);
    // Accepting or rejecting the dialog also deletes it, so a caller must not use the form or its
    // fields once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *outer = new QVBoxLayout(this);
    m_form = new QFormLayout;
    outer->addLayout(m_form);
    auto *buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk->setDefault(true);
    outer->addWidget(buttons);
    connect(btnOk, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Enters a row and makes its widget readable by name. The first widget added is kept for the focus
// in showEvent. A name used twice leaves both rows visible, but the hash then holds just the later
// widget.
void TfrmFrontDeskInput::addField(const char *name, const QString &caption, QWidget *field)
{
    m_form->addRow(caption, field);
    m_fields.insert(QLatin1String(name), field);
    if (!m_first)
        m_first = field;
}

void TfrmFrontDeskInput::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The form starts at its first field.
    activateWindow();
    if (m_first)
        m_first->setFocus(Qt::OtherFocusReason);
}

QLineEdit *TfrmFrontDeskInput::AddText(const char *name, const QString &caption, const QString &value)
{
    auto *edit = new QLineEdit(value, this);
    edit->setObjectName(QLatin1String(name));
    addField(name, caption, edit);
    return edit;
}

QDoubleSpinBox *TfrmFrontDeskInput::AddMoney(const char *name, const QString &caption, double value)
{
    QDoubleSpinBox *box = NewMoneyBox(this, value);
    box->setObjectName(QLatin1String(name));
    addField(name, caption, box);
    return box;
}

QComboBox *TfrmFrontDeskInput::AddChoice(const char *name, const QString &caption, const QStringList &items, int current)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    combo->setCurrentIndex(current);
    addField(name, caption, combo);
    return combo;
}

QCheckBox *TfrmFrontDeskInput::AddCheck(const char *name, const QString &caption, bool checked)
{
    auto *box = new QCheckBox(this);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    addField(name, caption, box);
    return box;
}

bool TfrmFrontDeskInput::Checked(const char *name) const
{
    // An unknown name gives a null pointer and a field of another type fails the cast; both read
    // as unchecked. The other readers work the same way, with an empty text, 0 or -1.
    auto *box = qobject_cast<QCheckBox *>(m_fields.value(QLatin1String(name)));
    return box && box->isChecked();
}

void TfrmFrontDeskInput::AddNote(const QString &caption, const QString &text)
{
    // Notes bypass addField, so they take no focus and no reader can find them.
    m_form->addRow(caption, new QLabel(text, this));
}

QString TfrmFrontDeskInput::Text(const char *name) const
{
    auto *edit = qobject_cast<QLineEdit *>(m_fields.value(QLatin1String(name)));
    return edit ? edit->text().trimmed() : QString();
}

double TfrmFrontDeskInput::Money(const char *name) const
{
    auto *box = qobject_cast<QDoubleSpinBox *>(m_fields.value(QLatin1String(name)));
    return box ? box->value() : 0.0;
}

int TfrmFrontDeskInput::ChoiceIndex(const char *name) const
{
    auto *combo = qobject_cast<QComboBox *>(m_fields.value(QLatin1String(name)));
    return combo ? combo->currentIndex() : -1;
}

QString TfrmFrontDeskInput::ChoiceText(const char *name) const
{
    auto *combo = qobject_cast<QComboBox *>(m_fields.value(QLatin1String(name)));
    return combo ? combo->currentText().trimmed() : QString();
}

bool TfrmFrontDeskInput::Confirm()
{
    // With no step set the form is accepted at once.
    if (m_step && !RunGuarded(m_step))
        return false;
    accept();
    return true;
}

} // namespace wdorn
