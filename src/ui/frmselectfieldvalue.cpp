/*
 * Shows the rows of one table in a modal pop-up and hands back one field of the row the operator
 * picks. SelectFieldValue drives it: it copies the caller's TvlSelField, lets the form work on
 * that copy, and passes the value back only when the dialog is accepted. The form opens its own
 * query in the constructor, and the grid, the search box and the OK handler all work on that
 * query's current row. The global frmSelectFieldValue marks the living form and decides which call
 * must delete it.
 */
#include "ui/frmselectfieldvalue.h"

#include "app/ui/vlcontrolsfunc.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "ui/components/gradientpanel.h"
#include "ui/components/syscolors.h"
#include "ui/components/vlspeedbutton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>
#include <qdrawutil.h>

namespace wdorn {

// Set by SelectFieldValue once construction has succeeded and cleared by the destructor.
TfrmSelectFieldValue *frmSelectFieldValue = nullptr;

namespace {
constexpr int kBorderWidth = 2;
}

TfrmSelectFieldValue::TfrmSelectFieldValue(QWidget *owner, TDataSet::Handler afterOpen, const QString &srcTblName,
                                           TvlSelField *selField)
    : QDialog(owner), m_selField(selField)
{
    setObjectName(QStringLiteral("frmSelectFieldValue"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The border is added on both sides, giving 625 x 228, so that 621 x 224 remains for the panel
    // and the grid.
    resize(621 + 2 * kBorderWidth, 224 + 2 * kBorderWidth);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);

    PanelTop = new TGradientPanel(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    PanelTop->setFixedHeight(27);
    PanelTop->setVlGradientColor(true);
    PanelTop->setVlGradientStartColor(clTeal);
    PanelTop->setVlGradientEndColor(clSkyBlue);
    PanelTop->setShowCaption(false);
    // The window has no title bar, so eventFilter turns this panel into the handle for moving it.
    PanelTop->installEventFilter(this);
    ComboBoxField = new QComboBox(PanelTop);
    ComboBoxField->setObjectName(QStringLiteral("ComboBoxField"));
    ComboBoxField->setGeometry(19, 3, 81, 20);
    EditFind = new QLineEdit(PanelTop);
    EditFind->setObjectName(QStringLiteral("EditFind"));
    EditFind->setGeometry(101, 3, 105, 20);
    spbtnOk = new TVlSpeedButton(PanelTop);
    spbtnOk->setObjectName(QStringLiteral("spbtnOk"));
    spbtnOk->setText(QStringLiteral("确认选择"));
    spbtnOk->setGeometry(214, 2, 70, 22);
    spbtnCancel = new TVlSpeedButton(PanelTop);
    spbtnCancel->setObjectName(QStringLiteral("spbtnCancel"));
    spbtnCancel->setText(QStringLiteral("取消"));
    spbtnCancel->setGeometry(288, 2, 50, 22);

    DBGridEh = new TDBGridEh(this);
    DBGridEh->setObjectName(QStringLiteral("DBGridEh"));
    DBGridEh->SetOptions(TDBGridEh::dgRowSelect);
    DBGridEh->SetReadOnly(true);
    DBGridEh->SetFrozenCols(1);
    DBGridEh->View()->setFrameShape(QFrame::NoFrame);
    DBGridEh->View()->setStyleSheet(QStringLiteral("QTableView { background: #F0F0F0; color: navy; }"));

    auto *layout = new QVBoxLayout(this);
    // Keeps the children off the outer two pixels, where paintEvent's frame shows.
    layout->setContentsMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth);
    layout->setSpacing(0);
    layout->addWidget(PanelTop);
    layout->addWidget(DBGridEh, 1);

    AdoQuery = new TDataSet(this);
    AdoQuery->setObjectName(QStringLiteral("AdoQuery"));
    m_source = new TDataSource(this, AdoQuery);
    // Browsing the grid must not put the query into edit state.
    m_source->AutoEdit = false;
    DBGridEh->SetDataSource(m_source);

    // Table and field are the caller's constants; they are written unquoted like every identifier.
    AdoQuery->Close();
    // The field is checked before it goes into the ordering clause.
    if (!dmConnect->FieldExists(srcTblName, m_selField->FieldName))
        throw Exception(m_selField->FieldName + QStringLiteral(" not exist!"));
    // Set before Open(), or the caller's handler would miss this opening.
    AdoQuery->AfterOpen = std::move(afterOpen);
    AdoQuery->SetSql(QStringLiteral(" select * from ") + srcTblName + QStringLiteral(" Order By ")
                     + m_selField->FieldName);
    AdoQuery->Open();
    // Checks the opened result as well, because Locate and spbtnOkClick use the field by name. A
    // throw here leaves the global pointer untouched, as SelectFieldValue assigns it only after
    // construction.
    if (!AdoQuery->FindField(m_selField->FieldName))
        throw Exception(m_selField->FieldName + QStringLiteral(" not exist!"));

    // The caption is only what the operator sees; EditFindChange takes the field name from the
    // item's data.
    ComboBoxField->addItem(m_selField->Caption, m_selField->FieldName);
    ComboBoxField->setCurrentIndex(0);
    // Partial and case-insensitive, so a current value of "ab" may start the list on "ABC".
    AdoQuery->Locate(m_selField->FieldName, m_selField->Value, loCaseInsensitive | loPartialKey);

    connect(EditFind, &QLineEdit::textChanged, this, &TfrmSelectFieldValue::EditFindChange);
    connect(spbtnOk, &QToolButton::clicked, this, &TfrmSelectFieldValue::spbtnOkClick);
    connect(spbtnCancel, &QToolButton::clicked, this, &TfrmSelectFieldValue::spbtnCancelClick);
    connect(DBGridEh, &TDBGridEh::cellDoubleClick, this, &TfrmSelectFieldValue::spbtnOkClick);
    DBGridEh->View()->setFocus();
}

TfrmSelectFieldValue::~TfrmSelectFieldValue()
{
    // The grid lets go of the source before the query closes. Both objects still exist here, since
    // Qt deletes the children later, in the base destructor.
    DBGridEh->SetDataSource(nullptr);
    AdoQuery->Close();
    if (frmSelectFieldValue == this)
        frmSelectFieldValue = nullptr;
}

// Searches afresh with the whole text after each change, so typing "zh" looks for a value that
// begins with "zh" in either case. Only the current row moves; no rows are filtered out.
void TfrmSelectFieldValue::EditFindChange()
{
    if (IsDataSetEmpty(AdoQuery) || ComboBoxField->currentIndex() < 0)
        return;
    const QString field = ComboBoxField->currentData().toString();
    if (field.isEmpty())
        return;
    AdoQuery->Locate(field, EditFind->text(), loCaseInsensitive | loPartialKey);
}

// Takes the value from the query's current row, whichever way it was reached: search, click or
// double-click. With no rows it stores an invalid QVariant and still accepts, so the caller's
// value is cleared, not kept.
void TfrmSelectFieldValue::spbtnOkClick()
{
    if (AdoQuery->Active() && !AdoQuery->IsEmpty())
        m_selField->Value = AdoQuery->FieldByName(m_selField->FieldName)->Value();
    else
        m_selField->Value = QVariant();
    done(QDialog::Accepted);
}

void TfrmSelectFieldValue::spbtnCancelClick()
{
    done(QDialog::Rejected);
}

void TfrmSelectFieldValue::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The three-dimensional frame along the window's edges.
    QPainter p(this);
    // A copy, so the changed colours apply to this frame only and not to the child widgets.
    QPalette pal = palette();
    pal.setColor(QPalette::Light, tcolorToQColor(clBtnFace));
    pal.setColor(QPalette::Dark, tcolorToQColor(clBtnShadow));
    qDrawShadeRect(&p, rect(), pal, false, kBorderWidth);
}

bool TfrmSelectFieldValue::eventFilter(QObject *watched, QEvent *event)
{
    // The operator drags the picker by its top panel.
    if (watched == PanelTop) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Remembers where inside the window the panel was gripped. With the window at (300,
            // 200) and a press at (340, 210) the offset is (40, 10); moving the mouse to (360,
            // 260) then puts the window at (320, 250).
            m_dragOffset = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - pos();
            return true;
        }
        if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool SelectFieldValue(QWidget *owner, TvlSelField &result, const QString &srcTblName, QPoint screenPos,
                      TDataSet::Handler afterOpen)
{
    if (srcTblName.isEmpty())
        throw Exception(QStringLiteral("Please select srcTblName."));
    // The form writes into this copy, so a cancelled dialog or an exception leaves the caller's
    // result as it was.
    TvlSelField working = result;
    auto *form = frmSelectFieldValue;
    // Only the call that created the form may delete it; a call that finds one open borrows it.
    const bool own = !form;
    if (own) {
        form = new TfrmSelectFieldValue(owner, std::move(afterOpen), srcTblName, &working);
        frmSelectFieldValue = form;
    }
    // Deletes an owned form on every way out, exceptions included. It is declared after working
    // and so is destroyed first, which keeps the form's pointer to working valid for the form's
    // whole life.
    struct Free {
        TfrmSelectFieldValue *f;
        bool own;
        ~Free()
        {
            if (own)
                delete f;
        }
    } free{form, own};
    PlaceFormInWorkArea(form, screenPos, QRect());
    const bool ok = form->exec() == QDialog::Accepted;
    if (ok)
        result.Value = working.Value;
    return ok;
}

} // namespace wdorn
