/*
 * Lets the operator choose a time of day for a dataset field. The constructor reads the field's
 * text into the editor, and confirming writes it back in fixed form, leaving the row in edit state
 * for the caller to post. A null field is allowed: the dialog then starts at midnight and writes
 * nothing.
 */
#include "billing/ui/frmseltime.h"

#include "billing/ui/billingforms.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace wdorn {

TfrmSelTime *frmSelTime = nullptr;

namespace {

// "h:m:s" text as a time of day; midnight when it cannot be read.
QTime timeOfText(const QString &text)
{
    // Missing or unreadable parts count as 0, so "8:5" gives 08:05:00. An out-of-range part such
    // as in "25:0:0" makes the whole time invalid and yields midnight.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    const int h = parts.value(0).trimmed().toInt();
    const int m = parts.value(1).trimmed().toInt();
    const int s = parts.value(2).trimmed().toInt();
    const QTime t(h, m, s);
    return t.isValid() ? t : QTime(0, 0);
}

} // namespace

TfrmSelTime::TfrmSelTime(QWidget *owner, TField *field) : QDialog(owner), m_field(field)
{
    frmSelTime = this;
    setObjectName(QStringLiteral("frmSelTime"));
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("请选择") + (field ? field->DisplayLabel() : QString()));
    DateTimePicker1 = new QTimeEdit(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    DateTimePicker1->setTime(field ? timeOfText(field->AsString()) : QTime(0, 0));
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DateTimePicker1);
    layout->addLayout(buttons);
    // Writing to the field can throw; accept is then not reached and the dialog stays open.
    connect(btnOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TfrmSelTime::~TfrmSelTime()
{
    if (frmSelTime == this)
        frmSelTime = nullptr;
}

void TfrmSelTime::btnOkClick()
{
    // Takes over text still being typed, so that time() returns what the operator sees.
    DateTimePicker1->interpretText();
    const QTime t = DateTimePicker1->time();
    // Each part is padded to two digits: 8, 5 and 3 become "08:05:03".
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(t.hour(), 2, 10, QLatin1Char('0'))
                             .arg(t.minute(), 2, 10, QLatin1Char('0'))
                             .arg(t.second(), 2, 10, QLatin1Char('0'));
    if (m_field) {
        TDataSet *ds = m_field->DataSet();
        // Only a browsing dataset has to be put into edit state; a row already being edited or
        // inserted is continued.
        if (ds && ds->State() == TDataSetState::dsBrowse)
            ds->Edit();
        m_field->SetText(text);
    }
    accept();
}

void TfrmSelTime::btnCancelClick()
{
    reject();
}

} // namespace wdorn
