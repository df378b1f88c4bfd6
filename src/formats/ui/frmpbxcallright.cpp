/*
 * Supplies PbxTableDialog with the rows of a format's call-right list: the overrides turn a row
 * and column into text, write edits back into the items, add and delete items and store the
 * result. No second copy of the list is kept, so each method goes to m_format->CallRights and the
 * grid row is the index into it. Problems with the input are reported by throwing, after moving to
 * the row concerned where a description is absent.
 */
#include "formats/ui/frmpbxcallright.h"

#include "app/ui/vlcontrolsfunc.h"
#include "formats/ui/formatmessages.h"
#include "formats/vlhdgsclasses.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace wdorn {

namespace {

// The level column's editor takes the numeric keys only.
class LevelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Filters keys only, so CellEdited still converts the text and checks the result.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            TvlNumericKeyFilter::install(line, 3);
        return editor;
    }
};

} // namespace

TfrmPBXCallRight::TfrmPBXCallRight(QWidget *owner, ThdgsBase *format)
    : PbxTableDialog(owner, format, (format ? format->MachineName : QString()) + QStringLiteral(" 分机等级设置"),
                     {QStringLiteral("序号"), QStringLiteral("分机等级"), QStringLiteral("等级说明")}, {40, 100, 240})
{
    setObjectName(QStringLiteral("frmPBXCallRight"));
    // The grid does not take ownership of a column delegate; making the grid its parent gets it
    // deleted with the grid.
    StringGrid1->setItemDelegateForColumn(1, new LevelDelegate(StringGrid1));
    if (m_format)
        m_format->CallRights.LoadFromRegistry(m_format->Store());
    // Belongs in this constructor, after the load: while the base constructor runs, virtual calls
    // do not reach the overrides of this class.
    Refill();
}

int TfrmPBXCallRight::RowCount() const
{
    return m_format ? m_format->CallRights.Count() : 0;
}

QString TfrmPBXCallRight::NumberText(int row, bool current) const
{
    // Row 0 reads "1 >>" when it is current and "1 " otherwise.
    return current ? QStringLiteral("%1 >>").arg(row + 1) : QStringLiteral("%1 ").arg(row + 1);
}

QString TfrmPBXCallRight::CellText(int row, int column) const
{
    // The row must be below RowCount(), as the item is used without a test. Column 0 yields no
    // text here; its number comes from NumberText.
    const TCallRightItem *item = m_format->CallRights.GetItem(row);
    return column == 1 ? QString::number(item->CallRight) : column == 2 ? item->strMemo : QString();
}

bool TfrmPBXCallRight::CellEditable(int column) const
{
    return column == 1 || column == 2;
}

void TfrmPBXCallRight::CellEdited(int row, int column, const QString &text)
{
    TCallRightItem *item = m_format->CallRights.GetItem(row);
    if (!item)
        return;
    if (column == 2) {
        item->strMemo = text;
    } else if (column == 1 && !text.isEmpty()) {
        // Emptying the cell keeps the old level. " 12 " is stored as 12, while "abc" or a number
        // too large for int throws before the item is touched.
        bool ok = false;
        const int level = text.trimmed().toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("“%1”不是有效的整数。'%1' is not a valid integer value").arg(text));
        item->CallRight = level;
    }
}

void TfrmPBXCallRight::NewRow()
{
    // A new row is refused while an earlier one has no description. Only a truly empty text counts
    // here; one made of blanks is caught in SaveAndClose.
    for (int r = 0; r < RowCount(); ++r) {
        if (m_format->CallRights.GetItem(r)->strMemo.isEmpty()) {
            SetCurrentRow(r);
            throw Exception(QStringLiteral("请输入第 %1 行的分机等级说明。").arg(r + 1));
        }
    }
    m_format->CallRights.Add(TCallRightItem{});
    Refill();
    SetCurrentRow(RowCount() - 1);
}

void TfrmPBXCallRight::DeleteRow(int row)
{
    // Removes the list item only; unlike NewRow, it does not call Refill itself.
    m_format->CallRights.Delete(row);
}

void TfrmPBXCallRight::SaveAndClose()
{
    const QString name = m_format->MachineName;
    // The rows are checked before anything is stored, so a refused row leaves the XML file and the
    // store unchanged. Each accepted item gets the format's current name.
    for (int r = 0; r < RowCount(); ++r) {
        TCallRightItem *item = m_format->CallRights.GetItem(r);
        if (item->strMemo.trimmed().isEmpty()) {
            SetCurrentRow(r);
            throw Exception(QStringLiteral("第 %1 行等级说明不能为空。").arg(r + 1));
        }
        item->MachineName = name;
    }
    const QString folder = m_format->DataFolder();
    // Old entries under this name are removed before the list is written, so rows deleted in the
    // grid do not survive the save.
    m_format->CallRights.DeleteFromXml(name, folder);
    m_format->CallRights.SaveToXml(name, folder);
    m_format->CallRights.SaveToRegistry(m_format->Store(), name, folder);
    accept();
}

int ExecCallRightDialog(QWidget *owner, ThdgsBase *format)
{
    TfrmPBXCallRight dialog(owner, format);
    const int result = dialog.exec();
    QCoreApplication::processEvents();
    return result;
}

} // namespace wdorn
