/*
 * Supplies PbxTableDialog with the rows of a format's call-type list and adds two kinds of cell
 * that are changed by clicking. Columns 1 and 4 are edited as text and arrive in CellEdited;
 * columns 2 and 3 go through cellSelected, which opens a combo box over the cell or flips the
 * charged flag. All of them write straight into the items of m_format->CallTypes, and SaveAndClose
 * then stores that list.
 */
#include "formats/ui/frmpbxcalltype.h"

#include "app/shellservices.h"
#include "formats/ui/formatmessages.h"
#include "formats/vlhdgsclasses.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QStyle>
#include <QTableWidget>

namespace wdorn {

TfrmPbxCallType::TfrmPbxCallType(QWidget *owner, ThdgsBase *format)
    : PbxTableDialog(owner, format, (format ? format->MachineName : QString()) + QStringLiteral("  信息标识符设置："),
                     {QStringLiteral("序号"), QStringLiteral("标识符"), QStringLiteral("通话类型"),
                      QStringLiteral("是否计费"), QStringLiteral("说明")},
                     {40, 100, 100, 60, 160})
{
    setObjectName(QStringLiteral("frmPbxCallType"));
    if (m_format)
        m_format->CallTypes.LoadFromRegistry(m_format->Store());
    // Columns 2 and 3 refuse text editing, so this signal is their only way to change.
    connect(StringGrid1, &QTableWidget::cellClicked, this, &TfrmPbxCallType::cellSelected);
    Refill();
}

int TfrmPbxCallType::RowCount() const
{
    return m_format ? m_format->CallTypes.Count() : 0;
}

QString TfrmPbxCallType::NumberText(int row, bool current) const
{
    return current ? QStringLiteral("%1 >> ").arg(row + 1) : QString::number(row + 1);
}

QString TfrmPbxCallType::CellText(int row, int column) const
{
    const TCallTypeItem *item = m_format->CallTypes.GetItem(row);
    switch (column) {
    case 1: return item->strCallTypeId;
    // callType is an index into the captions; a value outside the valid range shows an empty cell
    // instead of reading past the list.
    case 2: return IsValidCallType(item->callType) ? CallTypeCaptions().at(item->callType) : QString();
    case 3: return item->BCount ? QStringLiteral("√") : QStringLiteral("×");  // without the shell's images
    case 4: return item->strMemo;
    default: return {};
    }
}

QPixmap TfrmPbxCallType::CellImage(int row, int column) const
{
    // For columns other than 3 the item stays null and an empty pixmap is returned.
    const TCallTypeItem *item = column == 3 ? m_format->CallTypes.GetItem(row) : nullptr;
    return item ? shellServices().MenuImage16(item->BCount ? 64 : 65) : QPixmap();
}

bool TfrmPbxCallType::CellEditable(int column) const
{
    return column == 1 || column == 4;
}

void TfrmPbxCallType::CellEdited(int row, int column, const QString &text)
{
    TCallTypeItem *item = m_format->CallTypes.GetItem(row);
    if (!item)
        return;
    if (column == 1)
        item->strCallTypeId = text;
    else if (column == 4)
        item->strMemo = text;
}

void TfrmPbxCallType::cellSelected(int row, int column)
{
    TCallTypeItem *item = m_format ? m_format->CallTypes.GetItem(row) : nullptr;
    if (!item)
        return;
    if (column == 3) {
        // Each click reverses the flag, and the refill redraws its mark.
        item->BCount = !item->BCount;
        Refill();
    } else if (column == 2) {
        // The combo is made on first use and then moved from cell to cell. Its parent is the
        // viewport because visualRect below returns viewport coordinates.
        if (!m_combo) {
            m_combo = new QComboBox(StringGrid1->viewport());
            m_combo->setObjectName(QStringLiteral("ComboCallType"));
            m_combo->addItems(CallTypeCaptions());
            m_combo->setMaxVisibleItems(8);
            m_combo->setStyleSheet(QStringLiteral("color: navy;"));
            m_combo->installEventFilter(this);
            // Looks up the current row when a choice is made instead of capturing the row, since
            // this one handler serves the combo in whichever row it is placed.
            connect(m_combo, &QComboBox::activated, this, [this](int index) {
                if (TCallTypeItem *current = m_format->CallTypes.GetItem(CurrentRow()))
                    current->callType = index;
                m_combo->hide();
                Refill();
            });
        }
        const QRect cell = StringGrid1->visualRect(StringGrid1->model()->index(row, column));
        // Four pixels taller than the cell: a 24 pixel row gets a 28 pixel combo.
        m_combo->setGeometry(cell.left(), cell.top(), cell.width(), cell.height() + 4);
        // Does not emit activated, which follows user choices only, so showing the present type
        // writes nothing back.
        m_combo->setCurrentIndex(item->callType);
        m_combo->show();
        m_combo->raise();
        // The combo needs the focus, because eventFilter hides it when the focus is lost.
        m_combo->setFocus();
    }
}

bool TfrmPbxCallType::eventFilter(QObject *watched, QEvent *event)
{
    // The picker goes away when the focus leaves it (not for its own drop-down list).
    if (watched == m_combo && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        m_combo->hide();
    // The focus event is only observed above and still goes on to the base class.
    return PbxTableDialog::eventFilter(watched, event);
}

void TfrmPbxCallType::NewRow()
{
    TCallTypeItem row;
    // The name is set here because SaveAndClose, unlike the one for call rights, does not assign
    // it. Earlier rows are not checked for completeness either.
    row.MachineName = m_format->MachineName;
    row.strMemo.clear();
    m_format->CallTypes.Add(row);
    Refill();
    SetCurrentRow(RowCount() - 1);
}

void TfrmPbxCallType::DeleteRow(int row)
{
    m_format->CallTypes.Delete(row);
}

void TfrmPbxCallType::SaveAndClose()
{
    const QString name = m_format->MachineName;
    const QString folder = m_format->DataFolder();
    // Entries stored under this name are cleared first, so that rows removed in the grid do not
    // remain beside the newly written list.
    m_format->CallTypes.DeleteFromXml(name, folder);
    m_format->CallTypes.SaveToXml(name, folder);
    m_format->CallTypes.SaveToRegistry(m_format->Store(), name, folder);
    accept();
}

bool ExecCallTypeDialog(QWidget *owner, ThdgsBase *format)
{
    TfrmPbxCallType dialog(owner, format);
    const int result = dialog.exec();
    QCoreApplication::processEvents();
    // accept() in SaveAndClose is what yields true. Edits made before a cancel are not rolled back
    // here; they stay in the format object's list.
    return result == QDialog::Accepted;
}

} // namespace wdorn
