/*
 * Provides the common grid dialog whose rows come from a list held by a derived class. The derived
 * class supplies the data through virtual functions, and Refill copies it into the grid. Button
 * clicks and cell edits go the other way, through Guarded into NewRow, deleteClick, SaveAndClose
 * or CellEdited, and the list is then drawn again. m_filling is set while the code itself changes
 * the grid, so that those changes are not taken for user input.
 */
#include "formats/ui/pbxtabledialog.h"

#include "formats/ui/formatmessages.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Cells that hold an image and no text show the image centred.
class CentredImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVariant image = index.data(Qt::DecorationRole);
        // Cells without a pixmap, or with text beside it, are left to the standard painting.
        if (!image.canConvert<QPixmap>() || !index.data(Qt::DisplayRole).toString().isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The style first draws the cell without its icon, which keeps the background and
        // selection look. The pixmap is then painted on top.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.icon = QIcon();
        plain.features &= ~QStyleOptionViewItem::HasDecoration;
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
        const QPixmap pixmap = image.value<QPixmap>();
        const QRect r = option.rect;
        // Half the cell minus half the pixmap: in a cell at left 0 and 60 wide, a 16-pixel image
        // starts at 0 + 30 - 8 = 22. Vertically one more pixel is added.
        painter->drawPixmap(r.left() + r.width() / 2 - pixmap.width() / 2, r.top() + r.height() / 2 - pixmap.height() / 2 + 1,
                            pixmap);
    }
};

} // namespace

// Leaves the grid without rows. The row and cell functions are pure virtual and cannot be used
// until the derived object exists, so rows appear only with a later Refill.
PbxTableDialog::PbxTableDialog(QWidget *owner, ThdgsBase *format, const QString &caption, const QStringList &headers,
                               const QList<int> &widths)
    : QDialog(owner), m_format(format)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    auto *lay = new QHBoxLayout(this);
    StringGrid1 = new QTableWidget(0, int(headers.size()), this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setHorizontalHeaderLabels(headers);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    StringGrid1->setStyleSheet(QStringLiteral("QTableWidget { color: navy; }"));
    QFont f(QStringLiteral("宋体"));
    f.setPointSize(10);
    StringGrid1->setFont(f);
    StringGrid1->setItemDelegate(new CentredImageDelegate(StringGrid1));
    int total = 0;
    for (int c = 0; c < widths.size(); ++c) {
        StringGrid1->setColumnWidth(c, widths[c]);
        total += widths[c];
    }
    lay->addWidget(StringGrid1, 1);
    auto *buttons = new QVBoxLayout;
    const auto button = [&](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Otherwise Qt could treat one of these buttons as the dialog's default, and Enter in the
        // grid might press it.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(BtnNew, "BtnNew", QStringLiteral("新  增"));
    button(BtnDelete, "BtnDelete", QStringLiteral("删  除"));
    button(BtnSave, "BtnSave", QStringLiteral("存盘退出"));
    button(BtnCancel, "BtnCancel", QStringLiteral("取消退出"));
    buttons->addStretch(1);
    lay->addLayout(buttons);
    // The 160 pixels leave room beside the columns: widths of 40, 120 and 200 give a window 520
    // wide.
    resize(total + 160, 360);

    connect(BtnNew, &QPushButton::clicked, this, [this] { Guarded([this] { NewRow(); Refill(); }); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { Guarded([this] { deleteClick(); }); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { Guarded([this] { SaveAndClose(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(StringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Refill sets texts and flags too, which raises the same signal. Column 0 holds the row
        // numbers and is never data.
        if (m_filling || item->column() == 0)
            return;
        const int row = item->row();
        const int column = item->column();
        const QString text = item->text();
        Guarded([&] { CellEdited(row, column, text); });
        // Runs after the current signal has finished, since the item is still being changed here.
        // It also runs when CellEdited raised, which puts the stored value back in place of the
        // rejected text.
        QMetaObject::invokeMethod(this, [this] { Refill(); }, Qt::QueuedConnection);
    });
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int, int, int previous, int) {
        // Only a change of row matters, because NumberText draws the marker of the current row.
        // Moving sideways needs no redraw.
        if (!m_filling && StringGrid1->currentRow() != previous)
            Refill();
    });
}

int PbxTableDialog::CurrentRow() const
{
    return StringGrid1->currentRow();
}

void PbxTableDialog::SetCurrentRow(int row)
{
    // Column 0 is skipped so that the current cell lies in a data column; with no current cell, -1
    // becomes 1.
    StringGrid1->setCurrentCell(row, std::max(1, StringGrid1->currentColumn()));
    Refill();
}

// Existing items are reused and missing ones created. Column 0 always gets its text from
// NumberText and is never editable; in the other columns an image takes the place of the text.
void PbxTableDialog::Refill()
{
    m_filling = true;
    const int current = StringGrid1->currentRow();
    StringGrid1->setRowCount(RowCount());
    for (int r = 0; r < RowCount(); ++r) {
        for (int c = 0; c < StringGrid1->columnCount(); ++c) {
            QTableWidgetItem *item = StringGrid1->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                StringGrid1->setItem(r, c, item);
            }
            const QPixmap image = c == 0 ? QPixmap() : CellImage(r, c);
            item->setText(c == 0 ? NumberText(r, r == current) : (image.isNull() ? CellText(r, c) : QString()));
            item->setData(Qt::DecorationRole, image.isNull() ? QVariant() : QVariant(image));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (c > 0 && CellEditable(c))
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
        }
    }
    m_filling = false;
}

// Does nothing for an empty list or when no row is current. DeleteRow gets the 0-based index,
// while the question shows it counted from 1.
void PbxTableDialog::deleteClick()
{
    const int row = CurrentRow();
    if (RowCount() == 0 || row < 0)
        return;
    if (AskQuestion(QStringLiteral("确认删除第 %1 行吗？").arg(row + 1), MessageBoxes::Yes | MessageBoxes::No,
                    MessageBoxes::No) != MessageBoxes::Yes)
        return;
    DeleteRow(row);
    // The grid is shortened before Refill, which reads the current row before it sets the row
    // count. After deleting row 4 of rows 0 to 4, Refill would otherwise look for the marker at
    // row 4 and mark none.
    m_filling = true;
    StringGrid1->setRowCount(RowCount());
    m_filling = false;
    Refill();
}

// Reports an exception to the user instead of letting it reach Qt's event loop. The rest of the
// command is skipped, so a failing NewRow is not followed by its Refill.
void PbxTableDialog::Guarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const std::exception &e) {
        ShowAppError(e);
    }
}

} // namespace wdorn
