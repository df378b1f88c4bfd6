/*
 * Asks for one new value for a field, writes it into the dataset's current record and has the
 * operator confirm setting it for the selected records. The field's name decides in fillList which
 * choices are offered and whether free text is allowed; writeField then stores either the chosen
 * index or the text. Nothing here posts the record or touches the other selected ones:
 * BatchSetFieldValue only reports the outcome, and its caller carries on from the value left in
 * the field. Cancelling drops the pending edit instead.
 */
#include "ui/frmselfieldvalue.h"

#include "app/ui/vlcontrolsfunc.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/dmodulesets.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "hotel/hotelmoney.h"
#include "hotel/roomrecords.h"
#include "platform/messagebox.h"
#include "ui/vlballoonhint.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// The lines of one of the reception's pick lists.
QStringList commonOptionLines(QString TCommonOption::*list)
{
    // Without a connection or the table the list is empty, and the TCommonOption object below is
    // not even created.
    if (!dmConnect || !dmConnect->TableExists(QStringLiteral("CommonOption")))
        return {};
    return TCommonOption::Lines(TCommonOption().*list);
}

} // namespace

// The field must not be null: its label is read here at once, and its dataset when the value is
// written.
TfrmSelFieldValue::TfrmSelFieldValue(QWidget *owner, TField *field, TDataSource *source)
    : QDialog(owner), m_field(field), m_source(source)
{
    setObjectName(QStringLiteral("frmSelFieldValue"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(310, 104);
    setWindowTitle(QStringLiteral("批量设置:") + field->DisplayLabel());
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    lblFieldCaption = new QLabel(field->DisplayLabel(), panel);
    lblFieldCaption->setObjectName(QStringLiteral("lblFieldCaption"));
    DBComboBox = new QComboBox(panel);
    DBComboBox->setObjectName(QStringLiteral("DBComboBox"));
    DBComboBox->setMinimumWidth(188);
    QPalette cp = DBComboBox->palette();
    cp.setColor(QPalette::Text, QColor(0, 0, 0x80));
    DBComboBox->setPalette(cp);
    btnOk = new QPushButton(QStringLiteral("确认"), panel);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消"), panel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(8, 8, 8, 8);
    v->addWidget(lblFieldCaption);
    auto *row = new QHBoxLayout;
    row->addWidget(DBComboBox, 1);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    v->addLayout(row);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    fillList();
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // An exception must not escape from a Qt slot. It is shown as a warning instead, and the
        // dialog stays open for another try.
        try {
            btnOkClick();
        } catch (const std::exception &e) {
            showWarning(ExceptionMessage(e));
        }
    });
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSelFieldValue::btnCancelClick);
}

// Fills the combo box in one of two ways. A list-only field accepts nothing but the listed
// entries, while other fields get an editable box in which the items are mere suggestions; a name
// not handled below gets an editable box without items.
void TfrmSelFieldValue::fillList()
{
    const QString name = m_field->FieldName();
    auto is = [&name](const char *n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    QStringList items;
    bool listOnly = false;
    int initial = -1;
    if (is("TaxKind")) {
        items = ListTaxKinds();
        listOnly = true;
        // This field stores the position in the list, not the text, so the order of ListTaxKinds()
        // has to match the stored numbers: a stored 2 selects the third item.
        m_indexValue = true;
        initial = m_field->IsNull() ? -1 : int(m_field->AsInteger());
    } else if (is("strDaiMa")) {
        SqlFunc->FillStrings(QStringLiteral(" select strDaiMa from FeiLvDaiMa order by strDaiMa "),
                             QStringLiteral("strDaiMa"), items);
        listOnly = true;
        initial = int(items.indexOf(m_field->AsString()));
    } else if (is("kfDengJi")) {
        items = commonOptionLines(&TCommonOption::Kefangdengji);
    } else if (is("Dept")) {
        items = ListDepartments();
    } else if (is("jzDanWei")) {
        items = commonOptionLines(&TCommonOption::jzDanWei);
    } else if (is("jzStyle")) {
        QList<TJzStyle> styles;
        ListJzStyles(styles);
        for (const TJzStyle &style : styles)
            items << style.JzStyle;
        listOnly = true;
        // Trimmed, so padding around the stored text does not hide the match.
        initial = int(items.indexOf(m_field->AsString().trimmed()));
    }
    DBComboBox->clear();
    DBComboBox->addItems(items);
    DBComboBox->setEditable(!listOnly);
    // A stored value outside the list selects nothing: with five items, a stored 7 becomes -1 and
    // does not pass for a valid choice.
    if (listOnly)
        DBComboBox->setCurrentIndex(initial >= 0 && initial < items.size() ? initial : -1);
    else
        DBComboBox->setEditText(m_field->Text());
}

// Writes the choice into the field only if it differs, so confirming an unchanged value does not
// put the dataset into edit state.
void TfrmSelFieldValue::writeField()
{
    TDataSet *ds = m_field->DataSet();
    QVariant value;
    if (m_indexValue) {
        // No choice leaves the field as it is; btnOkClick then judges the value already there.
        if (DBComboBox->currentIndex() < 0)
            return;
        value = DBComboBox->currentIndex();
    }
    const QString text = DBComboBox->currentText();
    // The null test matters for index 0: a null field could read as 0, and the choice of the first
    // item would then be skipped as unchanged.
    if (m_indexValue ? (!m_field->IsNull() && m_field->AsInteger() == value.toInt()) : m_field->Text() == text)
        return;
    // An edit or insert already under way is continued, not started again.
    if (ds->State() != TDataSetState::dsEdit && ds->State() != TDataSetState::dsInsert)
        ds->Edit();
    if (m_indexValue)
        m_field->SetValue(value);
    else
        m_field->SetText(text);
}

// Writes first and checks afterwards, because the emptiness test and the question both use the
// field's own texts. The value therefore stays in the pending edit when the check fails or the
// operator answers No; the dialog remains open, and btnCancelClick can still undo it.
void TfrmSelFieldValue::btnOkClick()
{
    btnOk->setFocus();
    writeField();
    // Cleared on each attempt, so it is non-empty only when the latest one was refused.
    LastHint.clear();
    // Refused only if both texts are blank; a field whose display text says something passes.
    if (m_field->Text().trimmed().isEmpty() && m_field->DisplayText().trimmed().isEmpty()) {
        LastHint = QStringLiteral("请输入\"%1\" 。 ").arg(m_field->DisplayLabel());
        TvlBalloonHint::instance().ShowAtControl(DBComboBox, QString(), LastHint, true);
        return;
    }
    MessageBoxes *boxes = MessageBoxes::instance();
    // Without a message box service the answer counts as Yes.
    const int answer =
        boxes ? boxes->show(MessageBoxes::Question, QStringLiteral("提示"),
                            QStringLiteral("要将选择记录的字段 \"%1\" 批量设置为：%2 吗？")
                                .arg(m_field->DisplayLabel(), m_field->DisplayText()),
                            MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::Yes)
              : int(MessageBoxes::Yes);
    if (answer != MessageBoxes::No)
        done(QDialog::Accepted);
}

// Cancels whatever edit is pending on the record, including one begun before the dialog opened,
// and does so before the dialog ends.
void TfrmSelFieldValue::btnCancelClick()
{
    TDataSet *ds = m_field->DataSet();
    if (ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
        ds->Cancel();
    done(QDialog::Rejected);
}

bool BatchSetFieldValue(QWidget *owner, TDBGridEh *grid, TField *field)
{
    auto *form = new TfrmSelFieldValue(owner, field, grid ? grid->DataSource() : nullptr);
    // Deletes the form on every way out, also when placing or running it throws.
    struct Free {
        TfrmSelFieldValue *f;
        ~Free() { delete f; }
    } free{form};
    QPoint pos = GetFieldCellScreenPos(grid, field);
    PlaceFormInWorkArea(form, pos, QRect());
    const int result = form->exec();
    // Handles waiting events, such as repainting what the dialog covered, before the caller goes
    // on.
    QApplication::processEvents();
    // True means the value was confirmed and is in the field, though not posted here.
    return result != QDialog::Rejected;
}

} // namespace wdorn
