/*
 * Shows a data set as a grid: a scrolling table view, a second view for the frozen columns, a
 * two-level title header and a footer. Both views share a model and a selection model, so a choice
 * made in one shows in the other. The current row and the set's record follow one another, and
 * m_syncing stops the echo. Row changes are announced, confirmed, then replayed on the selection
 * at the next model reset, to keep the selected records. Widths come in two passes: a base from
 * the definitions, then a fit to what the columns hold.
 */
#include "db/ui/grideh.h"

#include "db/ui/datasetmodel.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScopedValueRollback>

#include <algorithm>
#include <map>

namespace wdorn {

// ---------------------------------------------------------------------------------------------
// Ellipsis buttons

class TGridEllipsisDelegate : public QStyledItemDelegate {
public:
    TGridEllipsisDelegate(TDBGridEh *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // Tries the quick text drawing first and leaves the rest to the style. The edit button goes on
    // last, over the cell, so it covers the end of a long text.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        const bool plain = isPlainCell(opt, style);
        // paintFittingText must stay the last operand: it draws as a side effect, and may run just
        // for a plain cell with neither focus nor an editor. When it answers false it has drawn
        // nothing, so the style starts on a clean cell.
        if (!plain || (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing))
            || !paintFittingText(painter, opt, style)) {
            // The style's rectangles of a plain cell do not depend on the text's size: the style
            // need not measure it (the cell being edited keeps the style's whole drawing).
            if (plain && !(opt.state & QStyle::State_Editing))
                opt.features &= ~QStyleOptionViewItem::HasDisplay;
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, option.widget);
        }
        if (!hasButton(index))
            return;
        // Worked out from option.rect, as in editorEvent, so the area that takes the click is the
        // area drawn.
        const QRect r = m_grid->ellipsisRect(option.rect);
        QStyleOptionButton button;
        button.rect = r;
        button.text = QStringLiteral("…");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }

    // A release on the button is used up here: true is returned and the base class does not see
    // it. A release elsewhere in the cell goes on to the base class.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (event->type() == QEvent::MouseButtonRelease && hasButton(index)) {
            const auto *me = static_cast<QMouseEvent *>(event);
            if (m_grid->ellipsisRect(option.rect).contains(me->position().toPoint())) {
                m_grid->ClickEditButton(index.column());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // A field's edit mask shapes the cell editor (times typed as hh:mm:ss, for instance).
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A pick list is looked at before the edit mask, so a column with both gets the combo box.
        // The base class fills and reads it through the combo's user property, its current text,
        // and setModelData needs no case for it.
        if (index.column() < m_grid->m_columns.size() && !m_grid->m_columns.at(index.column()).PickList.isEmpty()) {
            auto *pick = new QComboBox(parent);
            pick->addItems(m_grid->m_columns.at(index.column()).PickList);
            return pick;
        }
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            if (const TField *f = m_grid->m_model->FieldOfColumn(index.column()); f && !f->EditMask().isEmpty())
                line->setInputMask(f->EditMask());
        return editor;
    }

    // A masked editor left with nothing but its separators clears the value.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // With a mask such as 99:99:99 an untouched editor holds "::", which has no letter or
        // digit, so a null string is stored. "12:30:" has digits and is passed on as typed;
        // whether it is a valid time is not judged here.
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && !line->inputMask().isEmpty()) {
            const QString text = line->text();
            const bool onlySeparators = std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
            model->setData(index, onlySeparators ? QString() : text, Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // A cell with nothing but text, under the Fusion style (whose item drawing is the common one):
    // with the decoration shown as selected and no check box or icon, the text takes the whole cell
    // whatever its size.
    static bool isPlainCell(const QStyleOptionViewItem &opt, const QStyle *style)
    {
        // The style is matched by its exact class name. A style sheet or a proxy style on the
        // widget reports another name, so such a cell falls back to the style's own drawing, whose
        // look the quick path could not copy.
        return !(opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration))
            && opt.icon.isNull() && opt.showDecorationSelected && opt.decorationPosition == QStyleOptionViewItem::Left
            && opt.direction == Qt::LeftToRight && qstrcmp(style->metaObject()->className(), "QFusionStyle") == 0;
    }

    // A plain cell whose text fits on one line, drawn as the style's item drawing draws it, with one
    // text layout instead of the five that the style makes for the cell's rectangles, elision and
    // drawing. False (nothing drawn) for a text that needs elision or several lines.
    static bool paintFittingText(QPainter *painter, const QStyleOptionViewItem &opt, const QStyle *style)
    {
        const QWidget *widget = opt.widget;
        QTextLayout layout(opt.text, opt.font);
        QRect textRect;
        // An empty cell skips the layout but still counts as drawn: its background is painted
        // below and the result is true.
        if (!opt.text.isEmpty()) {
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
            textRect = opt.rect.adjusted(margin, 0, -margin, 0);
            QTextOption textOption;
            textOption.setWrapMode((opt.features & QStyleOptionViewItem::WrapText) ? QTextOption::WordWrap
                                                                                   : QTextOption::ManualWrap);
            textOption.setTextDirection(opt.direction);
            textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
            layout.setTextOption(textOption);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(textRect.width());
            line.setPosition(QPointF(0, 0));
            // A second line that is not valid means the first one took the whole text. With
            // ManualWrap a line does not break for lack of width, so the natural width is compared
            // as well, or an overlong text would be drawn cut off without its ellipsis. Leaving
            // here, before painter->save(), keeps the painter untouched for the style.
            const bool oneLine = !layout.createLine().isValid();
            layout.endLayout();
            if (!oneLine || line.naturalTextWidth() > textRect.width())
                return false;
        }
        painter->save();
        painter->setClipRect(opt.rect);
        // The item background: the highlight of a selected cell, else the cell's own brush.
        if ((opt.state & QStyle::State_Selected) || opt.backgroundBrush.style() != Qt::NoBrush) {
            QStyleOptionViewItem panel = opt;
            panel.features &= ~QStyleOptionViewItem::HasDisplay;
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
        }
        if (!opt.text.isEmpty()) {
            // Disabled goes before Inactive: a disabled cell keeps its grey in a window without
            // focus, and just an enabled one changes to the inactive colours.
            QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
            if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
                group = QPalette::Inactive;
            painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                          : QPalette::Text));
            // Used for the height alone. The layout was made as wide as textRect and aligns the
            // text across it by itself, so the drawing starts at textRect.x(); adding the
            // rectangle's left would shift a right-aligned text twice. A text 16 high, centred in
            // a cell 22 high, starts 3 pixels down.
            const QRect layoutRect = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                                         layout.boundingRect().size().toSize(), textRect);
            layout.draw(painter, QPointF(textRect.x(), layoutRect.top()));
        }
        painter->restore();
        return true;
    }

    // The button belongs to the set's current record, so it shows in one row at a time. Without a
    // set, or with a record number that matches no row, no cell has one.
    bool hasButton(const QModelIndex &index) const
    {
        const TDataSet *ds = m_grid->DataSet();
        return ds && index.isValid() && index.row() == ds->RecNo() && index.column() < m_grid->m_columns.size()
            && m_grid->m_columns.at(index.column()).ButtonStyle == TButtonStyle::cbsEllipsis;
    }
    TDBGridEh *m_grid;
};

// Diagnostics: the footer texts as drawn ("QT_LOGGING_RULES=wdorn.grid.footer.debug=true").
Q_LOGGING_CATEGORY(lcGridFooter, "wdorn.grid.footer", QtInfoMsg)
// Diagnostics: the rows the view shows as it paints them ("wdorn.grid.rows.debug=true").
Q_LOGGING_CATEGORY(lcGridRows, "wdorn.grid.rows", QtInfoMsg)

// ---------------------------------------------------------------------------------------------
// Footer row

class TGridFooter : public QWidget {
public:
    explicit TGridFooter(TDBGridEh *grid) : QWidget(grid), m_grid(grid) {}
    // The grid fixes the footer's height from this hint, so it has to ask again after the row
    // count changes. One row in a font 16 high gives 22 pixels; no rows give 0, and the grid hides
    // the footer then.
    QSize sizeHint() const override
    {
        return QSize(100, m_grid->m_footerRows * (fontMetrics().height() + 6));
    }

protected:
    // Asks the grid for the place of each column's cell at every painting. The footer keeps no
    // scroll position of its own, so a scroll or a new column width needs no more than an update()
    // to bring it into line.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_grid->m_footerColor.isValid() ? QBrush(m_grid->m_footerColor) : palette().window());
        const QFontMetrics fm = fontMetrics();
        for (int c = 0; c < m_grid->m_model->columnCount(); ++c) {
            // A null rectangle means a hidden column or one the model does not have.
            const QRect r = m_grid->footerCellRect(c, height());
            if (r.isNull())
                continue;
            // A cell partly out of sight (scrolled under the frozen columns or past the view's
            // edge) shows what fits in its visible part.
            const QRect shown = r.intersected(m_grid->footerVisibleSpan(c, height()));
            if (shown.isEmpty())
                continue;
            p.save();
            p.setClipRect(shown);
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(r);
            const QString full = m_grid->FooterText(c);
            if (!full.isEmpty()) {
                p.setPen(m_grid->m_footerFontColor.isValid() ? m_grid->m_footerFontColor
                                                             : palette().color(QPalette::WindowText));
                const TField *f = m_grid->m_model->FieldOfColumn(c);
                // Figures and dates go to the right like the cells above them; a string column, or
                // one whose field is not found, goes to the left.
                const Qt::Alignment align = (f && f->DataType() != TFieldType::ftString) ? Qt::AlignRight : Qt::AlignLeft;
                // A figure that does not fit loses its end, marked "…": never its leading digits.
                const QRect textRect = shown.adjusted(3, 0, -3, 0) & r.adjusted(3, 0, -3, 0);
                const QString text = fm.elidedText(full, Qt::ElideRight, std::max(0, textRect.width()));
                p.drawText(textRect, int(align | Qt::AlignVCenter), text);
            }
            p.restore();
        }
        logShown();
    }

private:
    // With the diagnostics category on, each new set of footer texts is logged as drawn.
    void logShown()
    {
        // Leaves before any text is gathered: FooterText may ask the set for its sums, which would
        // be done a second time at each painting for nothing.
        if (!lcGridFooter().isDebugEnabled())
            return;
        QStringList shown;
        for (int c = 0; c < m_grid->m_model->columnCount(); ++c) {
            const QString text = m_grid->FooterText(c);
            if (!text.isEmpty())
                shown << m_grid->m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + u'=' + text;
        }
        const QString line = shown.join(QStringLiteral("; "));
        if (line == m_logged)
            return;
        m_logged = line;
        qCDebug(lcGridFooter, "%s footer: %s", qPrintable(m_grid->objectName()), qPrintable(line));
    }

    TDBGridEh *m_grid;
    QString m_logged;
};

// ---------------------------------------------------------------------------------------------
// Two-level title header

TGridTitleHeader::TGridTitleHeader(TDBGridEh *grid, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_grid(grid)
{
    // Without clickable sections the header does not emit sectionClicked, which the grid needs for
    // sorting and titleClick.
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

// A column's "group|title" text: the column's own title, else the field's display label.
QString TGridTitleHeader::fullTitle(int logical) const
{
    if (logical < m_grid->m_columns.size() && !m_grid->m_columns.at(logical).Title.isEmpty())
        return m_grid->m_columns.at(logical).Title;
    return model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

// The text is split at its first bar, so there are two levels at most: "Sales|2024|Q1" gives the
// group "Sales" and the title "2024|Q1". A text without a bar, or one that starts with it, has no
// group.
QString TGridTitleHeader::GroupOf(int logical) const
{
    const QString title = fullTitle(logical);
    const int bar = title.indexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : title.left(bar);
}

// The counterpart of GroupOf: both cut at the same bar, so group, bar and title put together give
// the full text again. The text export relies on this when it writes grouped titles.
QString TGridTitleHeader::TitleOf(int logical) const
{
    const QString title = fullTitle(logical);
    const int bar = title.indexOf(QLatin1Char('|'));
    return bar < 0 ? title : title.mid(bar + 1);
}

// Hidden columns count too, so hiding the one grouped column does not take the band away.
// ExportHtml makes its own test, over the shown columns.
bool TGridTitleHeader::hasGroups() const
{
    for (int i = 0; model() && i < model()->columnCount(); ++i)
        if (!GroupOf(i).isEmpty())
            return true;
    return false;
}

// Zero when no column has a group, so callers can add it to a height without asking first. With
// groups, a font 16 high gives a band of 22.
int TGridTitleHeader::bandHeight() const
{
    return hasGroups() ? fontMetrics().height() + 6 : 0;
}

// A title wraps onto as many lines (up to three) as its column's width needs, so that a narrow
// column shows its whole title; what still does not fit is shown by the tool tip.
QSize TGridTitleHeader::sizeHint() const
{
    // Heights are rounded up to whole lines: a need of 45 with a line spacing of 17 gives (45 +
    // 16) / 17 = 3 lines. The 1000 is just room for wrapping downwards. The result depends on the
    // section widths, so the widths must be set before the grid asks for this hint.
    QSize s = QHeaderView::sizeHint();
    const QFontMetrics fm = fontMetrics();
    int lines = 1;
    for (int i = 0; model() && i < model()->columnCount(); ++i) {
        const int width = sectionSize(i) - 4;
        if (isSectionHidden(i) || width <= 0)
            continue;
        const QRect need = fm.boundingRect(QRect(0, 0, width, 1000), Qt::AlignCenter | Qt::TextWordWrap, TitleOf(i));
        lines = std::max(lines, std::min(3, (need.height() + fm.lineSpacing() - 1) / fm.lineSpacing()));
    }
    s.setHeight(bandHeight() + (lines - 1) * fm.lineSpacing() + fm.height() + 6);
    return s;
}

// Answers tool tip requests itself and shows one when the title is cut off, the column has no
// usable width, or the pointer is on the group band. In other cases an old tip is hidden. The base
// class does not get the request, so it cannot put up a tip of its own.
bool TGridTitleHeader::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int logical = logicalIndexAt(help->pos());
        if (logical >= 0) {
            const QString title = TitleOf(logical);
            const QString group = GroupOf(logical);
            const QFontMetrics fm = fontMetrics();
            const int width = sectionSize(logical) - 4;
            // A grouped title has just the part below the band to itself, so it can be cut where
            // an ungrouped title of the same length still fits.
            const QRect room(0, 0, width, height() - (group.isEmpty() ? 0 : bandHeight()));
            const bool cut = width <= 0
                || fm.boundingRect(QRect(0, 0, width, 1000), Qt::AlignCenter | Qt::TextWordWrap, title).height()
                    > room.height()
                || (!group.isEmpty() && help->pos().y() < bandHeight());
            if (cut) {
                QToolTip::showText(help->globalPos(), group.isEmpty() ? title : group + QStringLiteral("：") + title,
                                   viewport());
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

// The base class draws the sections first; the bands come over them afterwards because one band
// covers several sections, while paintSection knows a single one.
void TGridTitleHeader::paintEvent(QPaintEvent *event)
{
    QHeaderView::paintEvent(event);
    if (!hasGroups())
        return;
    // Group bands span the neighbouring sections of one group.
    QPainter p(viewport());
    const int half = bandHeight();
    int i = 0;
    const int n = count();
    while (i < n) {
        const int logical = logicalIndex(i);
        const QString group = GroupOf(logical);
        int j = i + 1;
        // A run is made in visual order: columns of one group with another column between them get
        // two bands. A section without a group skips this loop, and j = i + 1 moves on past it.
        while (!group.isEmpty() && j < n && GroupOf(logicalIndex(j)) == group)
            ++j;
        if (!group.isEmpty()) {
            const int x0 = sectionViewportPosition(logical);
            const int last = logicalIndex(j - 1);
            const int x1 = sectionViewportPosition(last) + sectionSize(last);
            const QRect band(x0, 0, x1 - x0, half);
            p.fillRect(band.adjusted(0, 0, -1, -1), palette().button());
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(band.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(band, Qt::AlignCenter, group);
        }
        i = j;
    }
}

// A grouped section leaves its top to the band and fills the rest; an ungrouped one takes the full
// height even when other columns have groups. The shown mark is asked from the grid, so it tells
// the order the rows are in.
void TGridTitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    const bool grouped = hasGroups();
    QRect r = rect;
    if (grouped && !GroupOf(logicalIndex).isEmpty())
        r.setTop(rect.top() + bandHeight());
    painter->fillRect(r.adjusted(0, 0, -1, -1), palette().button());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    painter->setPen(palette().color(QPalette::ButtonText));
    QString title = TitleOf(logicalIndex);
    if (logicalIndex < m_grid->m_columns.size()) {
        // The arrow is part of the text and wraps with it. fitColumnWidths adds the same arrow
        // when it measures a marked title; a change to one belongs in the other too.
        const TSortMarker m = m_grid->ShownSortMarker(logicalIndex);
        if (m == TSortMarker::smUp)
            title += QStringLiteral(" ▲");
        else if (m == TSortMarker::smDown)
            title += QStringLiteral(" ▼");
    }
    painter->drawText(r.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, title);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// The grid's table view

namespace {

// The grid's table view. Its rows all have one height, so a row's place is computed from its
// number: the view keeps nothing per row (a row header of Qt's lays out a section for every row,
// which over millions of rows holds the window for a second when the set opens). Its row header
// is a TRowIndicator.
// With several rows selectable, a move key with Shift extends the range also when Ctrl is held
// (Shift+Ctrl+End selects to the last row), as it does in the grids operators know.
class TGridView : public QTableView {
public:
    explicit TGridView(QWidget *parent);

    // The row header's default section size is the one place the row height is kept. At least 1,
    // because the height is a divisor in finding, painting and paging rows.
    int RowHeight() const { return std::max(1, verticalHeader()->defaultSectionSize()); }
    int TopRow() const { return verticalScrollBar()->value(); }
    // The rows' pixel offset: the top row's; at the bar's end the last row is aligned with the
    // bottom, as Qt's views align it.
    qint64 RowOffset() const
    {
        const QScrollBar *bar = verticalScrollBar();
        // For 100 rows of 20 in a viewport 210 high, 10 rows fit and the bar ends at 90. There the
        // offset is 2000 - 210 = 1790, not 1800, so the lower half of row 89 shows at the top and
        // row 99 ends at the bottom edge. The sums are 64-bit, since a row number times the height
        // can pass an int.
        if (bar->value() > 0 && bar->value() == bar->maximum())
            return std::max<qint64>(0, qint64(RowCount()) * RowHeight() - viewport()->height());
        return qint64(bar->value()) * RowHeight();
    }
    int RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }
    // The rows wholly shown (at least one).
    int PageRows() const { return std::max(1, viewport()->height() / RowHeight()); }

    // The reverse of visualRect: with the offset at 0 and rows of 20, a y of 45 is row 2. Qt's own
    // way asks the row header for a section, and this one has none. A point below the last row or
    // beside the columns gives an invalid index.
    QModelIndex indexAt(const QPoint &pos) const override
    {
        const qint64 y = RowOffset() + pos.y();
        const int column = columnAt(pos.x());
        if (!model() || y < 0 || column < 0 || y / RowHeight() >= RowCount())
            return QModelIndex();
        return model()->index(int(y / RowHeight()), column, rootIndex());
    }

    QRect visualRect(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.model() != model() || isColumnHidden(index.column()))
            return QRect();
        // A row far off screen would lie outside what an int holds. The clamp keeps it far away on
        // the right side, with room left for adding heights and widths.
        const qint64 y = std::clamp<qint64>(qint64(index.row()) * RowHeight() - RowOffset(), -(1 << 29), 1 << 29);
        // The cell gives up one pixel at its right and bottom for the grid line, as paintEvent
        // does.
        const int grid = showGrid() ? 1 : 0;
        return QRect(columnViewportPosition(index.column()), int(y), columnWidth(index.column()) - grid,
                     RowHeight() - grid);
    }

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        if (!index.isValid() || index.model() != model())
            return;
        // All three count rows, as the bar does. With top 10 and a page of 8, rows 10 to 17 are in
        // view, and EnsureVisible for row 18 gives 18 - 8 + 1 = 11. A target outside the bar's
        // range, such as 3 - 10 + 1 = -6, needs no care, as setValue clamps it.
        const int row = index.row(), top = TopRow(), page = PageRows();
        int target = top;
        switch (hint) {
        case PositionAtTop: target = row; break;
        case PositionAtBottom: target = row - page + 1; break;
        case PositionAtCenter: target = row - page / 2; break;
        case EnsureVisible:
            if (row < top)
                target = row;
            else if (row >= top + page)
                target = row - page + 1;
            break;
        }
        verticalScrollBar()->setValue(target);
        // The column, when it is not in view (the bar counts pixels).
        if (!isColumnHidden(index.column())) {
            // A column wider than the viewport is shown from its left edge: at x 300, 500 wide, in
            // a viewport of 400, min(300, 400) gives 300. Aligning its right edge instead would
            // hide where the text begins.
            QScrollBar *bar = horizontalScrollBar();
            const int x = horizontalHeader()->sectionPosition(index.column()), w = columnWidth(index.column());
            if (x < bar->value())
                bar->setValue(x);
            else if (x + w > bar->value() + viewport()->width())
                bar->setValue(std::min(x, x + w - viewport()->width()));
        }
        viewport()->update(visualRect(index));
    }

protected:
    // Qt's view code expects pixels here, while the bar counts rows, so the bar's value must not
    // be returned as it is.
    int verticalOffset() const override { return int(RowOffset()); }

    // Finds the cell a key leads to without asking the row header. Left and right stop at the
    // first and last visible column and do not go on to the next row; up, down and paging are
    // clamped to the rows of the set.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const int rows = RowCount();
        const int columns = model() ? model()->columnCount(rootIndex()) : 0;
        QHeaderView *h = horizontalHeader();
        // The visible columns in their visual order.
        auto visibleFrom = [&](int visual, int step) {
            // Walks from a visual place in the direction of step, past hidden columns, and gives
            // the logical number of the first shown one, or -1 when the edge is reached.
            for (; visual >= 0 && visual < columns; visual += step)
                if (!isColumnHidden(h->logicalIndex(visual)))
                    return h->logicalIndex(visual);
            return -1;
        };
        const int firstColumn = visibleFrom(0, 1), lastColumn = visibleFrom(columns - 1, -1);
        if (rows == 0 || firstColumn < 0)
            return QModelIndex();
        const QModelIndex current = currentIndex();
        // With no current cell there is nothing to move from: whichever key it was, the first cell
        // becomes current.
        if (!current.isValid())
            return model()->index(0, firstColumn, rootIndex());
        int row = current.row(), column = current.column();
        const int visual = h->visualIndex(column);
        switch (action) {
        case MoveUp: row -= 1; break;
        case MoveDown: row += 1; break;
        case MovePageUp: row -= PageRows(); break;
        case MovePageDown: row += PageRows(); break;
        case MoveHome:
            column = firstColumn;
            if (modifiers & Qt::ControlModifier)
                row = 0;
            break;
        case MoveEnd:
            column = lastColumn;
            if (modifiers & Qt::ControlModifier)
                row = rows - 1;
            break;
        case MoveLeft:
        case MovePrevious:
            if (const int c = visibleFrom(visual - 1, -1); c >= 0)
                column = c;
            break;
        case MoveRight:
        case MoveNext:
            if (const int c = visibleFrom(visual + 1, 1); c >= 0)
                column = c;
            break;
        }
        // One clamp serves the row moves: a page of 10 down from row 95 of 100 asks for 105 and
        // lands on 99.
        return model()->index(std::clamp(row, 0, rows - 1), column, rootIndex());
    }

    QRegion visualRegionForSelection(const QItemSelection &selection) const override
    {
        // The rows of the ranges on screen, across the viewport.
        QRegion region;
        const qint64 offset = RowOffset();
        // The extra row covers the parts of rows at both edges. Cutting each range down to the
        // screen keeps the coordinates within int and makes a selection of the whole set cost one
        // rectangle.
        const int top = int(offset / RowHeight()), bottom = top + PageRows() + 1;
        for (const QItemSelectionRange &r : selection) {
            const int first = std::max(r.top(), top), last = std::min(r.bottom(), bottom);
            if (r.isValid() && first <= last)
                region += QRect(0, int(qint64(first) * RowHeight() - offset), viewport()->width(),
                                (last - first + 1) * RowHeight());
        }
        return region;
    }

    void updateGeometries() override
    {
        // Qt's part places the headers and the horizontal bar; the rows' bar counts rows.
        QScrollBar *bar = verticalScrollBar();
        // Qt's part sets the bar by its own reckoning, so the value is kept aside and put back
        // once the range counts rows again. The bar's signals are blocked meanwhile, or the view
        // and the frozen view tied to it would follow the values in between.
        const int value = bar->value();
        {
            const QSignalBlocker block(bar);
            QTableView::updateGeometries();
            bar->setRange(0, std::max(0, RowCount() - PageRows()));
            bar->setPageStep(PageRows());
            bar->setSingleStep(1);
            bar->setValue(value);
        }
        // setValue may have cut the value to a shorter range: at 90, with the set down to 50 rows
        // and a page of 10, it becomes 40. No signal went out for that, so it is sent by hand for
        // the listeners to catch up.
        if (bar->value() != value)
            emit bar->valueChanged(bar->value());
    }

    void scrollContentsBy(int dx, int dy) override
    {
        // Sideways scrolling is in pixels and can be left to Qt. The vertical part is in the bar's
        // units, rows, so it is kept from the base class and handled by a full repaint.
        if (dx)
            QTableView::scrollContentsBy(dx, 0);
        if (dy) {
            // The last row is aligned with the bottom at the bar's end: the shift is not whole rows.
            viewport()->update();
            // An open editor is a widget of its own and stays where it was unless it is moved with
            // its cell. The row header likewise has to be told to repaint.
            updateEditorGeometries();
            verticalHeader()->viewport()->update();
        }
    }

    void paintEvent(QPaintEvent *event) override;

    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        if (event && event->type() == QEvent::KeyPress && selectionMode() == ExtendedSelection) {
            const auto *ke = static_cast<const QKeyEvent *>(event);
            const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
            switch (ke->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                if ((ke->modifiers() & both) == both) {
                    // Ctrl is taken off a copy of the event, so Qt's rule for Shift alone applies
                    // to the selection. moveCursor still sees both keys: from row 5 of 100,
                    // Shift+Ctrl+End jumps to row 99 and selects 5 to 99.
                    const QKeyEvent shifted(ke->type(), ke->key(), ke->modifiers() & ~Qt::ControlModifier, ke->text());
                    return QTableView::selectionCommand(index, &shifted);
                }
                break;
            default:
                break;
            }
        }
        return QTableView::selectionCommand(index, event);
    }
};

// The rows' cells, the rows on screen only.
void TGridView::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int h = RowHeight(), rows = RowCount();
    const qint64 offset = RowOffset();
    const int gridSize = showGrid() ? 1 : 0;
    const QHeaderView *header = horizontalHeader();
    // visualIndexAt gives -1 for a place beside the columns. On the left that becomes the first
    // column, on the right the last one; a view without columns ends up with an empty loop.
    const int firstVisual = std::max(0, header->visualIndexAt(area.left()));
    int lastVisual = header->visualIndexAt(area.right());
    if (lastVisual < 0)
        lastVisual = header->count() - 1;
    // With an offset of 1790, rows of 20 and the whole viewport of 210 to paint, this gives 1790 /
    // 20 = 89 and 1999 / 20 = 99. The cost follows the painted area and not the size of the set.
    const int firstRow = int((offset + std::max(0, area.top())) / h);
    const int lastRow = int(std::min<qint64>(rows - 1, (offset + area.bottom()) / h));
    auto rowY = [&](int row) { return int(qint64(row) * h - offset); };
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() && current.isValid();
    const bool active = isActiveWindow();
    QItemSelectionModel *selection = selectionModel();
    const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
    const QPen gridPen(QColor::fromRgba(static_cast<QRgb>(gridHint)), 1, gridStyle());
    int right = 0;
    for (int visual = firstVisual; visual <= lastVisual; ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        const int x = header->sectionViewportPosition(column), w = header->sectionSize(column);
        right = std::max(right, x + w);
        for (int row = firstRow; row <= lastRow; ++row) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            // Each cell starts from a fresh copy, so the state, palette group and rectangle set
            // for one do not reach the next.
            QStyleOptionViewItem opt = option;
            opt.rect = QRect(x, rowY(row), w - gridSize, h - gridSize);
            opt.index = index;
            opt.state = QStyle::State_None;
            if (index.flags() & Qt::ItemIsEnabled) {
                opt.state |= QStyle::State_Enabled;
                opt.palette.setCurrentColorGroup(active ? QPalette::Active : QPalette::Inactive);
            } else {
                opt.palette.setCurrentColorGroup(QPalette::Disabled);
            }
            if (active)
                opt.state |= QStyle::State_Active;
            if (selection && selection->isSelected(index))
                opt.state |= QStyle::State_Selected;
            if (focused && index == current)
                opt.state |= QStyle::State_HasFocus;
            // Tells the delegate to leave its quick drawing aside under an open editor or a cell
            // widget.
            if (indexWidget(index) || isPersistentEditorOpen(index))
                opt.state |= QStyle::State_Editing;
            itemDelegateForIndex(index)->paint(&painter, opt, index);
        }
    }
    // Lines are drawn after the cells, on the last pixel of each row and column, which the cell
    // rectangles left free. They end at the last column and the last row, so the empty part of the
    // viewport stays without lines.
    if (gridSize && lastRow >= firstRow) {
        painter.setPen(gridPen);
        for (int row = firstRow; row <= lastRow; ++row) {
            const int y = rowY(row) + h - 1;
            painter.drawLine(area.left(), y, std::min(area.right(), right - 1), y);
        }
        for (int visual = firstVisual; visual <= lastVisual; ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column))
                continue;
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
            painter.drawLine(x, area.top(), x, rowY(lastRow) + h - 1);
        }
    }
}

// A view's row header: the mark of the current row (and of an edit or insert) and the selected
// rows' shading, drawn for the rows on screen; it lays out no section per row. A press or drag
// on it acts as on the row's cells of a grid that selects rows.
class TRowIndicator : public QHeaderView {
public:
    explicit TRowIndicator(TGridView *view) : QHeaderView(Qt::Vertical, view), m_view(view) {}

    void setModel(QAbstractItemModel *model) override
    {
        // The old connection goes first, so giving the same model again does not leave two
        // repaints for one change. The repaint is connected here because QHeaderView's own answer
        // to changed header data works on sections, and there are none.
        if (this->model())
            disconnect(this->model(), &QAbstractItemModel::headerDataChanged, this, nullptr);
        QHeaderView::setModel(model);
        if (model)
            connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { viewport()->update(); });
    }
    // No sections: the rows' places come from the view.
    void reset() override { QAbstractItemView::reset(); }
    // Like reset(), this passes by QHeaderView, whose own version would build a section for each
    // row of the model.
    void doItemsLayout() override { QAbstractItemView::doItemsLayout(); }

protected:
    void currentChanged(const QModelIndex &, const QModelIndex &) override { viewport()->update(); }
    void selectionChanged(const QItemSelection &, const QItemSelection &) override { viewport()->update(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        const int h = m_view->RowHeight(), rows = m_view->RowCount();
        const qint64 offset = m_view->RowOffset();
        QItemSelectionModel *selection = m_view->selectionModel();
        // Starts with the row at the top edge, which may be partly shown, and uses the view's own
        // offset and height. Marks and cells stay level with each other, at the bar's end as well.
        for (int row = int(offset / h); row < rows && qint64(row) * h - offset < viewport()->height(); ++row) {
            QStyleOptionHeader opt;
            initStyleOption(&opt);
            opt.rect = QRect(0, int(qint64(row) * h - offset), viewport()->width(), h);
            opt.section = row;
            opt.position = QStyleOptionHeader::Middle;
            opt.textAlignment = Qt::AlignCenter;
            opt.text = model() ? model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString() : QString();
            if (isEnabled())
                opt.state |= QStyle::State_Enabled;
            // One selected cell is enough to shade the row's header.
            if (selection && selection->rowIntersectsSelection(row, m_view->rootIndex()))
                opt.state |= QStyle::State_On;
            style()->drawControl(QStyle::CE_Header, &opt, &painter, this);
        }
    }

    void mousePressEvent(QMouseEvent *event) override { forward(event); }
    void mouseMoveEvent(QMouseEvent *event) override { forward(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { forward(event); }
    // Accepted and dropped: a double click on the indicator opens no editor and does not count as
    // a double click on a cell.
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

private:
    // The event goes to the view at the same height, over its first shown column.
    void forward(QMouseEvent *event)
    {
        event->accept();
        // Where cells are selected singly a row header has no cell to stand for, so the event ends
        // here, already accepted.
        if (m_view->selectionBehavior() != QAbstractItemView::SelectRows)
            return;
        const QHeaderView *columns = m_view->horizontalHeader();
        // The search goes on while x is negative, which passes hidden columns and those whose
        // start is scrolled off to the left. With columns at -80 and 20 it tries -78 and settles
        // on 22, a point 2 pixels inside the second.
        int x = -1;
        for (int visual = 0; visual < columns->count() && x < 0; ++visual)
            if (!columns->isSectionHidden(columns->logicalIndex(visual)))
                x = columns->sectionViewportPosition(columns->logicalIndex(visual)) + 2;
        if (x < 0)
            return;
        const QPoint at = m_view->viewport()->mapFromGlobal(event->globalPosition().toPoint());
        QMouseEvent forwarded(event->type(), QPointF(std::max(0, x), at.y()), event->globalPosition(), event->button(),
                              event->buttons(), event->modifiers());
        QCoreApplication::sendEvent(m_view->viewport(), &forwarded);
    }

    TGridView *m_view;
};

TGridView::TGridView(QWidget *parent) : QTableView(parent)
{
    setVerticalHeader(new TRowIndicator(this));
    // scrollTo compares the horizontal bar with section positions in pixels, which holds in this
    // mode and not when the bar counts columns.
    setHorizontalScrollMode(ScrollPerPixel);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Grid

TDBGridEh::TDBGridEh(QWidget *parent) : QWidget(parent)
{
    m_model = new TDataSetModel(this);
    m_view = new TGridView(this);
    m_header = new TGridTitleHeader(this, m_view);
    m_view->setHorizontalHeader(m_header);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new TGridEllipsisDelegate(this));
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setFixedWidth(16);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    // The view itself receives the keys, its viewport the painting, resizing and tool tip events;
    // eventFilter needs both.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);

    // A child of the main view, so it can lie over that view's left part and is placed in its
    // coordinates. It has the same model and the same column numbers; columns that are not frozen
    // are merely hidden in it.
    m_frozenView = new TGridView(m_view);
    m_frozenHeader = new TGridTitleHeader(this, m_frozenView);
    m_frozenView->setHorizontalHeader(m_frozenHeader);
    m_frozenView->setModel(m_model);
    m_frozenView->setItemDelegate(new TGridEllipsisDelegate(this));
    // Has to come after setModel, which gives the view a new selection model of its own.
    m_frozenView->setSelectionModel(m_view->selectionModel());
    // A click in the frozen part leaves the keyboard with the main view, where eventFilter listens
    // for Esc, Enter and Ctrl+Del.
    m_frozenView->setFocusPolicy(Qt::NoFocus);
    m_frozenView->viewport()->installEventFilter(this);
    m_frozenView->verticalHeader()->hide();
    m_frozenView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->verticalHeader()->setDefaultSectionSize(m_view->verticalHeader()->defaultSectionSize());
    m_frozenView->setEditTriggers(m_view->editTriggers());
    m_frozenView->hide();
    // The two bars drive each other. This comes to rest because setValue sends no signal when the
    // value stays the same.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, m_frozenView->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(m_frozenView->verticalScrollBar(), &QScrollBar::valueChanged, m_view->verticalScrollBar(),
            &QScrollBar::setValue);
    // Comes for widths set by the grid as well as for a drag; m_fitting tells them apart. A
    // dragged column is noted by its lower-case field name, not its number, so the note still
    // holds after the columns are rebuilt, and fitColumnWidths then keeps its width.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // The operator drags a title's edge (a hidden column's size 0 is no sizing).
        if (!m_fitting && size > 0 && QGuiApplication::mouseButtons() != Qt::NoButton && logical < m_columns.size())
            m_sizedByOperator.insert(m_columns.at(logical).FieldName.toLower());
        if (logical < m_frozen)
            m_frozenView->setColumnWidth(logical, size);
        updateFrozenGeometry();
        m_footer->update();
    });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_footer->update(); });

    m_footer = new TGridFooter(this);
    m_footer->hide();
    // The column headers take no part in the selection: a header asks whether each column is
    // selected, which walks every row of the set while a whole column is.
    m_header->setSelectionModel(new QItemSelectionModel(m_model, m_header));
    m_frozenHeader->setSelectionModel(new QItemSelectionModel(m_model, m_frozenHeader));

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 0, 0);
    layout->addWidget(m_footer, 1, 0);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 1);

    connect(m_header, &QHeaderView::sectionClicked, this, &TDBGridEh::onHeaderClicked);
    connect(m_frozenHeader, &QHeaderView::sectionClicked, this, &TDBGridEh::onHeaderClicked);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &TDBGridEh::onViewCurrentChanged);
    // A selection the operator makes while one is kept for the set's rows to come replaces it.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_syncing)
            dropKeptSelection();
    });
    // The selection has to be read before the reset, since the selection model loses its ranges
    // with it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TDBGridEh::keepSelection);
    // The order matters: columns first, as the current cell needs one to stand in, then the set's
    // record, then the kept rows. Automatic columns are emptied so that ApplyColumns builds them
    // from the fields the set has now.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_autoColumns)
            m_columns.clear();
        ApplyColumns();
        syncFromDataSet();
        restoreSelection();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { m_footer->update(); });
    connect(m_model, &TDataSetModel::editFailed, this, &TDBGridEh::reportError);
    connect(m_view, &QTableView::doubleClicked, this, [this] { emit cellDoubleClick(); });
    connect(m_frozenView, &QTableView::doubleClicked, this, [this] { emit cellDoubleClick(); });
}

TDBGridEh::~TDBGridEh()
{
    // The child widgets read the columns while they are hidden and destroyed: they go first.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // C++ destroys the members, m_columns among them, before the QWidget base class would get to
    // deleting the children. The model is no widget, so it is not in this list and outlives the
    // views that use it.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// The direct call of followDataSet connects the set the source has already; the signal brings it
// back when the source is given another. A null source leaves nothing connected to it.
void TDBGridEh::SetDataSource(TDataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_model->SetDataSource(source);
    if (source) {
        connect(source, &TDataSource::dataSetChanged, this, &TDBGridEh::followDataSet);
        followDataSet();
    }
}

void TDBGridEh::followDataSet()
{
    // May run again for a set it already follows. UniqueConnection then keeps one connection, so
    // an error is not reported twice. It works with member functions, not with lambdas, so slots
    // added here should be members.
    if (TDataSet *ds = DataSet()) {
        connect(ds, &TDataSet::currentChanged, this, &TDBGridEh::syncFromDataSet, Qt::UniqueConnection);
        connect(ds, &TDataSet::rowsAboutToChange, this, &TDBGridEh::onRowsAboutToChange, Qt::UniqueConnection);
        connect(ds, &TDataSet::rowsChangeEnded, this, &TDBGridEh::onRowsChangeEnded, Qt::UniqueConnection);
        connect(ds, &TDataSet::rowsCompleted, this, &TDBGridEh::restoreSelection, Qt::UniqueConnection);
        connect(ds, &TDataSet::readFailed, this, &TDBGridEh::reportError, Qt::UniqueConnection);
        connect(ds, &TDataSet::sumsRead, m_footer, qOverload<>(&QWidget::update), Qt::UniqueConnection);
        connect(ds, &TDataSet::sumsRead, this, &TDBGridEh::fitColumnWidths, Qt::UniqueConnection);
        connect(ds, &TDataSet::rowsCompleted, this, &TDBGridEh::fitColumnWidths, Qt::UniqueConnection);
    }
}

// An empty list asks for automatic columns, one for each visible field, which ApplyColumns makes
// now or after a later reset, once the set has its fields.
void TDBGridEh::SetColumns(const QList<TColumnEh> &columns)
{
    m_columns = columns;
    m_autoColumns = columns.isEmpty();
    ApplyColumns();
}

// Brings the views, headers and footer into line with m_columns. It can be called repeatedly, and
// has to be after a column is changed in place.
void TDBGridEh::ApplyColumns()
{
    if (m_autoColumns && m_columns.isEmpty()) {
        if (const TDataSet *ds = DataSet()) {
            for (int i = 0; i < ds->FieldCount(); ++i) {
                if (!ds->Field(i)->Visible())
                    continue;
                TColumnEh c;
                c.FieldName = ds->Field(i)->FieldName();
                m_columns << c;
            }
        }
    }
    QStringList fields;
    for (const TColumnEh &c : m_columns)
        fields << c.FieldName;
    // Handed over when they differ and not otherwise: this method also runs on the model's reset,
    // and a needless change of the columns there could start another one.
    if (fields != m_model->ColumnFields())
        m_model->SetColumnFields(fields);
    for (int i = 0; i < m_columns.size(); ++i) {
        const TField *f = m_model->FieldOfColumn(i);
        // A column is hidden by its own switch or by its field's; a column whose field is not
        // found goes by its own switch alone.
        const bool hidden = !m_columns.at(i).Visible || (f && !f->Visible());
        m_view->setColumnHidden(i, hidden);
        m_model->SetColumnReadOnly(i, m_columns.at(i).ReadOnly);
    }
    // Widths come before heights, because the header's hint wraps the titles to the widths of
    // their sections. Both headers get the same height, which keeps the rows of the two views
    // level.
    applyWidths();
    m_header->updateGeometry();
    m_header->setFixedHeight(m_header->sizeHint().height());
    m_frozenHeader->setFixedHeight(m_header->sizeHint().height());
    SetFrozenCols(m_frozen);
    m_footer->setVisible(m_footerRows > 0);
    m_footer->setFixedHeight(m_footer->sizeHint().height());
    m_footer->update();
}

void TDBGridEh::applyWidths()
{
    // Marks the width changes below as the grid's own, and makes fitColumnWidths return at once if
    // one of them leads there before the list of base widths is complete.
    const QScopedValueRollback fitting(m_fitting, true);
    const int charWidth = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_baseWidths.clear();
    for (int i = 0; i < m_columns.size(); ++i) {
        const TField *f = m_model->FieldOfColumn(i);
        // A width given in the column wins, then the field's display width, then the title with a
        // least width of 64. With digits 7 wide, a display width of 10 gives 11 * 7 + 8 = 85. For
        // a number, 20 gives 155, cut to 12 * 7 + 8 = 92 if the title needs no more.
        int w = m_columns.at(i).Width;
        if (w <= 0 && f && f->DisplayWidth() > 0) {
            // One character more than asked: "%" and the sign are wider than the digit measured.
            w = (f->DisplayWidth() + 1) * charWidth + 8;
            // A number needs no more room than its title or twelve digits.
            if (f->DataType() == TFieldType::ftInteger || f->DataType() == TFieldType::ftFloat)
                w = std::min(w, std::max(m_view->fontMetrics().horizontalAdvance(m_header->TitleOf(i)) + 16,
                                         12 * charWidth + 8));
        }
        if (w <= 0) {
            const QString title = m_header->TitleOf(i);
            w = std::max(64, m_view->fontMetrics().horizontalAdvance(title) + 16);
        }
        m_baseWidths << w;
        m_view->setColumnWidth(i, w);
        m_frozenView->setColumnWidth(i, w);
    }
    // Cleared before the call, since fitColumnWidths does nothing while it is set. The rollback
    // object then puts back the value found on entry.
    m_fitting = false;
    fitColumnWidths();
}

// Columns are sized to what they hold before any is cut: a figure column (numbers, counts and
// sums) to its title, its footer's figure, the least and greatest figure of the whole result and
// the figures on screen; a count may be narrower than its definition, a money column is at least
// as wide as its definition and is not narrowed while it shows the same set. A text column keeps
// its definition's width while the view has room, and gives up what its title and its texts on
// screen leave over when the figures need it. A title needs no more than its definition's width
// (it wraps). Where the figures need more than the view has, it scrolls sideways. A column the
// operator sized, or one with an edit button, keeps its width.
void TDBGridEh::fitColumnWidths()
{
    // The base widths have to belong to the columns as they are now. While columns and model
    // disagree, in the middle of a change, nothing is fitted; applyWidths makes the list anew and
    // calls again.
    if (m_fitting || m_baseWidths.size() != m_columns.size() || m_columns.size() != m_model->columnCount())
        return;
    const QScopedValueRollback fitting(m_fitting, true);
    const QFontMetrics cellMetrics = m_view->fontMetrics(), footerMetrics = m_footer->fontMetrics(),
                       titleMetrics = m_header->fontMetrics();
    // The item drawing's text margins on both sides, and the grid line.
    const int cellMargin = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1) + 2;
    const int footerMargin = 3 + 3 + 2;
    auto *view = static_cast<TGridView *>(m_view);
    const int top = std::max(0, view->TopRow());
    // Reading stops one row past the page, so a fit costs the rows on screen and not the set. The
    // extra row is the one partly shown at the bottom.
    const int last = std::min(m_model->rowCount(), top + view->PageRows() + 1);
    // Money columns keep the widths they were given for the set they show.
    TDataSet *ds = DataSet();
    // A closed set counts as 0. Closing, or a set whose fields were built anew, changes the number
    // and lets the money columns start again from their definitions.
    const quint64 generation = ds && ds->Active() ? ds->FieldsGeneration() : 0;
    if (generation != m_shownGeneration) {
        m_shownGeneration = generation;
        m_shownMoneyWidths.clear();
    }
    // Each column's width, and for a text column the least it can give way to.
    QList<int> widths(m_columns.size(), 0), least(m_columns.size(), 0);
    int room = m_view->viewport()->width();
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_view->isColumnHidden(i))
            continue;
        const TColumnEh &c = m_columns.at(i);
        const TField *f = m_model->FieldOfColumn(i);
        const bool operatorSized = m_sizedByOperator.contains(c.FieldName.toLower());
        // The starting point, and the final word for a column the operator sized or one with a
        // button: both values are equal, so it gives nothing up when room is short.
        widths[i] = least[i] = operatorSized ? m_view->columnWidth(i) : m_baseWidths.at(i);
        if (!operatorSized && c.ButtonStyle == TButtonStyle::cbsNone) {
            const TSortMarker mark = ShownSortMarker(i);
            const QString title = m_header->TitleOf(i) + (mark == TSortMarker::smNone ? QString() : QStringLiteral(" ▲"));
            // The title on one line, or as narrow as the definition made it (titles wrap).
            const int titleNeed = std::min(titleMetrics.horizontalAdvance(title) + 16, m_baseWidths.at(i));
            // Grows through the steps below to the widest of title, footer text, texts on screen
            // and, for numbers, the extreme figures of the set.
            int need = titleNeed;
            if (m_footerRows > 0 && c.FooterValueType != TFooterValueType::fvtNon)
                need = std::max(need, footerMetrics.horizontalAdvance(FooterText(i)) + footerMargin);
            for (int row = top; row < last; ++row)
                need = std::max(need, cellMetrics.horizontalAdvance(m_model->index(row, i).data().toString()) + cellMargin);
            const bool numeric = f && (f->DataType() == TFieldType::ftInteger || f->DataType() == TFieldType::ftFloat);
            if (numeric && ds && ds->FiguresAtHand(f->Index())) {
                // The widest figure of the rows off screen too: the least or the greatest.
                TFieldFigures figures;
                // A failed read is handed to the set and the fitting goes on: the figures then
                // stay as made, with null values, which the loop below passes over.
                try {
                    figures = ds->FiguresOf(f->Index());
                } catch (const std::exception &e) {
                    ds->ReadFailed(e);
                }
                for (const QVariant &v : {figures.least, figures.greatest})
                    if (!v.isNull())
                        need = std::max(need, cellMetrics.horizontalAdvance(f->TextOf(v, true)) + cellMargin);
            }
            const bool figures = c.FooterValueType == TFooterValueType::fvtCount || c.FooterValueType == TFooterValueType::fvtSum
                || numeric;
            if (f && f->DataType() == TFieldType::ftFloat) {
                // Keeps the greatest width reached for this set: with a base of 90 and needs of
                // 110 and then 95, the column stays at 110. Scrolling therefore does not make a
                // money column jump between widths. A field not yet in the map starts at 0.
                int &shown = m_shownMoneyWidths[c.FieldName.toLower()];
                shown = std::max({shown, need, m_baseWidths.at(i)});
                widths[i] = least[i] = shown;
            } else if (figures) {
                // Integers, counts and sums take what they need, even when it is less than the
                // base width.
                widths[i] = least[i] = need;
            } else {
                // The width stays as defined and just the limit is lowered: a column of 200 whose
                // title and texts need 120 can give up 80.
                least[i] = std::min(widths[i], std::max(titleNeed, need));
            }
        }
        room -= widths[i];
    }
    // Short of room: the text columns give up their spare width, from the right.
    for (int i = int(m_columns.size()) - 1; i >= 0 && room < 0; --i) {
        // With 100 pixels missing, a last text column with 80 to spare gives 80 and the next one
        // to its left gives 20. Columns whose two widths are equal give 0. If room is still
        // negative at the end, the view scrolls sideways.
        const int give = std::min(widths.at(i) - least.at(i), -room);
        widths[i] -= give;
        room += give;
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        // Widths that did not change are skipped, which spares the resize signal and the
        // repainting behind it.
        if (m_view->isColumnHidden(i) || m_view->columnWidth(i) == widths.at(i))
            continue;
        m_view->setColumnWidth(i, widths.at(i));
        m_frozenView->setColumnWidth(i, widths.at(i));
    }
}

// The pointer leads into m_columns and holds until that list is next replaced or rebuilt, so it
// should not be stored. Null when no column shows the field.
TColumnEh *TDBGridEh::ColumnOfField(const QString &field)
{
    const int i = ColumnIndexOfField(field);
    return i < 0 ? nullptr : &m_columns[i];
}

int TDBGridEh::ColumnIndexOfField(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).FieldName.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Selecting several means selecting whole rows, even without dgRowSelect, since the selection is
// read out and restored as row ranges. The frozen view gets the same settings because a click
// there acts on the shared selection by that view's own mode.
void TDBGridEh::SetOptions(Options options)
{
    m_options = options;
    m_view->setSelectionMode(options & dgMultiSelect ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(options & (dgRowSelect | dgMultiSelect) ? QAbstractItemView::SelectRows
                                                                         : QAbstractItemView::SelectItems);
    m_frozenView->setSelectionMode(m_view->selectionMode());
    m_frozenView->setSelectionBehavior(m_view->selectionBehavior());
    SetReadOnly(!(options & dgEditing));
}

// dgEditing and the model's switch are two forms of one setting and change here together. The
// model's one governs the cells, the option is what eventFilter asks before it deletes a record.
void TDBGridEh::SetReadOnly(bool readOnly)
{
    if (readOnly)
        m_options &= ~Options(dgEditing);
    else
        m_options |= dgEditing;
    m_model->SetReadOnly(readOnly);
}

// A negative count means none. The count runs over column numbers, hidden ones included: 3 frozen
// columns of which one is hidden leave 2 in the frozen part.
void TDBGridEh::SetFrozenCols(int count)
{
    m_frozen = std::max(0, count);
    if (m_frozen == 0) {
        m_frozenView->hide();
        return;
    }
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_frozenView->setColumnHidden(c, c >= m_frozen || m_view->isColumnHidden(c));
    m_frozenView->show();
    m_frozenView->raise();
    updateFrozenGeometry();
}

// Measured in the main view's coordinates: with a row header 16 wide and a frame of 1 the frozen
// part starts at x = 17. Its height is the title header plus the viewport, so it ends above the
// horizontal scroll bar.
void TDBGridEh::updateFrozenGeometry()
{
    if (m_frozen == 0)
        return;
    int width = 0;
    for (int c = 0; c < m_frozen && c < m_model->columnCount(); ++c)
        if (!m_view->isColumnHidden(c))
            width += m_view->columnWidth(c);
    m_frozenView->setGeometry(m_view->verticalHeader()->width() + m_view->frameWidth(), m_view->frameWidth(), width,
                              m_view->viewport()->height() + m_header->height());
}

void TDBGridEh::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateFrozenGeometry();
}

void TDBGridEh::SetFooterRowCount(int rows)
{
    m_footerRows = std::max(0, rows);
    m_footer->setVisible(m_footerRows > 0);
    m_footer->setFixedHeight(m_footer->sizeHint().height());
    m_footer->update();
}

// An invalid colour stands for the palette's own, which the footer looks up when it paints.
void TDBGridEh::SetFooterColors(const QColor &background, const QColor &text)
{
    m_footerColor = background;
    m_footerFontColor = text;
    m_footer->update();
}

// The one source of footer texts: painting, column fitting, the log and both exports take them
// from here. An empty string means there is nothing to show, which includes a sum that is not
// ready yet.
QString TDBGridEh::FooterText(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return QString();
    const TColumnEh &c = m_columns.at(column);
    TDataSet *ds = DataSet();
    switch (c.FooterValueType) {
    case TFooterValueType::fvtStaticText:
        return c.FooterText;
    case TFooterValueType::fvtCount:
        return ds && ds->Active() ? QString::number(ds->RecordCount()) : QString();
    case TFooterValueType::fvtSum: {
        const TField *f = m_model->FieldOfColumn(column);
        // While the rest of the rows are read the sums come apart (sumsRead).
        if (!f || !ds || !ds->SumReady(f->Index()))
            return QString();
        try {
            // Rounded once from the exact sum, to the places the column shows.
            return f->SumText(ds->FiguresOf(f->Index()), c.FooterText);
        } catch (const std::exception &e) {
            ds->ReadFailed(e);  // the footer paints: the set closes and tells, out of the painting
            return QString();
        }
    }
    default:
        return QString();
    }
}

// A footer cell's rectangle in the footer: under its column, a frozen one under the frozen part.
QRect TDBGridEh::footerCellRect(int column, int height) const
{
    if (column < 0 || column >= m_model->columnCount() || m_view->isColumnHidden(column))
        return QRect();
    const bool frozen = column < m_frozen && m_frozenView->isVisible();
    const QTableView *view = frozen ? m_frozenView : m_view;
    // Goes from the viewport to the grid and from there to the footer. With the first cell 17
    // pixels in and the view scrolled by 100, the first column's cell starts at -83. The height is
    // one less because drawRect puts its bottom line just below the rectangle's own height.
    const QPoint origin = view->viewport()->mapTo(this, QPoint(0, 0)) - m_footer->pos();
    return QRect(origin.x() + view->columnViewportPosition(column), 0, view->columnWidth(column), height - 1);
}

// The part of the footer where a column's cell can be seen: a frozen one's under the frozen
// part, the others' under the main view right of the frozen part.
QRect TDBGridEh::footerVisibleSpan(int column, int height) const
{
    const bool frozen = column < m_frozen && m_frozenView->isVisible();
    const QWidget *area = frozen ? m_frozenView->viewport() : m_view->viewport();
    const QPoint origin = area->mapTo(this, QPoint(0, 0)) - m_footer->pos();
    QRect span(origin.x(), 0, area->width(), height);
    if (!frozen && m_frozen > 0 && m_frozenView->isVisible()) {
        const int frozenRight = m_frozenView->viewport()->mapTo(this, QPoint(m_frozenView->viewport()->width(), 0)).x()
            - m_footer->pos().x();
        // Moving the left edge narrows the span: from 17 to 117 when the frozen part ends there.
        // It may become empty, and the painting skips the cell then.
        span.setLeft(std::max(span.left(), frozenRight));
    }
    return span;
}

// Moves the view to the set's record. It does nothing while the move came from the view itself,
// when the record lies outside the rows the model has, or when the row is current already, which
// leaves the operator's column alone.
void TDBGridEh::syncFromDataSet()
{
    const TDataSet *ds = DataSet();
    if (!ds || m_syncing)
        return;
    const int row = ds->RecNo();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex cur = m_view->currentIndex();
    if (cur.isValid() && cur.row() == row)
        return;
    m_syncing = true;
    // After a model reset the view has no current cell: the last selected column comes back.
    int col = cur.isValid() ? cur.column() : m_lastColumn;
    if (col >= m_model->columnCount())
        col = 0;
    // With several rows selectable the current cell moves without touching the selection, or each
    // step through the records would lose the rows already marked. Otherwise the current row is
    // the selected one.
    m_view->selectionModel()->setCurrentIndex(m_model->index(row, std::max(0, col)),
                                              (m_options & dgMultiSelect) ? QItemSelectionModel::NoUpdate
                                                                          : QItemSelectionModel::ClearAndSelect
                                                                                | QItemSelectionModel::Rows);
    m_syncing = false;
    m_view->scrollTo(m_model->index(row, std::max(0, col)));
    m_footer->update();
}

// Runs at each painting of the viewport while its category is on, and the kept line stops equal
// ones from being written again. A top of -1 means that no cell lies in the viewport's corner.
void TDBGridEh::logRowsShown()
{
    const TDataSet *ds = DataSet();
    const int top = m_view->indexAt(QPoint(0, 0)).row();
    const QString line = QStringLiteral("top %1 (%2), current %3 of %4")
                             .arg(top)
                             .arg(top < 0 ? QString() : m_model->index(top, 0).data().toString())
                             .arg(ds ? ds->RecNo() : -1)
                             .arg(m_model->RecordCount());
    if (line == m_rowsLogged)
        return;
    m_rowsLogged = line;
    qCDebug(lcGridRows, "%s rows: %s", qPrintable(objectName()), qPrintable(line));
}

// The other direction: a cell chosen in the view moves the set. The column is noted even when the
// set is not moved, because syncFromDataSet needs it after a reset.
void TDBGridEh::onViewCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (current.isValid())
        m_lastColumn = current.column();
    if (current.column() != previous.column())
        emit currentColumnChanged(current.column());
    TDataSet *ds = DataSet();
    if (m_syncing || !ds || !ds->Active() || !current.isValid() || current.row() == ds->RecNo())
        return;
    m_syncing = true;
    try {
        ds->SetRecNo(current.row());
    } catch (const std::exception &e) {
        // Must be cleared before syncFromDataSet, which returns at once while it is set. That call
        // puts the current cell back on the record the set stayed at.
        m_syncing = false;
        reportError(ExceptionMessage(e));
        syncFromDataSet();
        return;
    }
    m_syncing = false;
}

// Gives row ranges that do not overlap, in the order of the selection's own ranges and not sorted
// by row. It works on whole ranges, so a selection of millions of rows in one piece costs one
// step.
QList<QPair<int, int>> TDBGridEh::SelectedRowRanges() const
{
    QList<QPair<int, int>> ranges;
    if (!(m_options & dgMultiSelect))
        return ranges;
    // Rows already taken, as first -> last: ranges over other columns of the same rows count once.
    std::map<int, int> taken;
    for (const QItemSelectionRange &r : m_view->selectionModel()->selection()) {
        if (r.parent().isValid() || !r.isValid())
            continue;
        int first = r.top();
        const int last = r.bottom();
        // Finds the first taken run that can meet the range: the last one starting at or before
        // first if it reaches that far, else the one after it.
        auto it = taken.upper_bound(first);
        if (it != taken.begin() && std::prev(it)->second >= first)
            --it;
        // Walk the taken runs that meet [first, last], adding the gaps between them.
        while (first <= last) {
            // With (2,5) taken and 4 to 9 to add, the run moves first on to 6, no run is left, and
            // (6,9) is added. Rows 4 and 5 are not counted twice.
            if (it == taken.end() || it->first > last) {
                ranges.append({first, last});
                break;
            }
            if (it->first > first)
                ranges.append({first, it->first - 1});
            first = std::max(first, it->second + 1);
            ++it;
        }
        // Merge [top, bottom] into the taken runs.
        int lo = r.top(), hi = last;
        // The 1 taken off and added lets runs that merely touch join as well: 1 to 3 and 4 to 6
        // become 1 to 6. In the example above, 2 to 5 and 4 to 9 become 2 to 9. So the taken runs
        // stay apart from one another, which the walk above needs.
        auto m = taken.upper_bound(lo);
        if (m != taken.begin() && std::prev(m)->second >= lo - 1)
            --m;
        while (m != taken.end() && m->first <= hi + 1) {
            lo = std::min(lo, m->first);
            hi = std::max(hi, m->second);
            m = taken.erase(m);
        }
        taken.emplace(lo, hi);
    }
    return ranges;
}

int TDBGridEh::SelectedRowCount() const
{
    int count = 0;
    for (const auto &r : SelectedRowRanges())
        count += r.second - r.first + 1;
    return count;
}

// Makes a bookmark for each selected row, so its cost grows with the selection. Where the number
// alone is wanted, SelectedRowCount adds up the ranges instead.
QList<TBookmark> TDBGridEh::SelectedRows() const
{
    QList<TBookmark> bookmarks;
    const TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return bookmarks;
    const QList<QPair<int, int>> ranges = SelectedRowRanges();
    qsizetype count = 0;
    for (const auto &r : ranges)
        count += r.second - r.first + 1;
    bookmarks.reserve(count);
    for (const auto &r : ranges)
        for (int row = r.first; row <= r.second; ++row)
            bookmarks.append(ds->BookmarkOfRow(row));
    return bookmarks;
}

namespace {

// Rows of the set (first, last) after a change of its rows: a removed row leaves its range, an added
// row is not selected; the rows after it move.
QList<QPair<int, int>> rowsAfterChange(const QList<QPair<int, int>> &ranges, const TRowsChange &change)
{
    if (change.kind != TRowsChange::Remove && change.kind != TRowsChange::Add)
        return ranges;
    const int at = change.row;
    QList<QPair<int, int>> out;
    // The ranges do not overlap, so an added row can split one of them at most, which makes one
    // more.
    out.reserve(ranges.size() + 1);
    for (auto [first, last] : ranges) {
        // Removing row 4 turns (2,6) into (2,5). From (4,4) it leaves first 4 and last 3, an empty
        // range that is dropped. Removing row 1 moves (2,6) to (1,5).
        if (change.kind == TRowsChange::Remove) {
            if (first > at)
                --first;
            if (last >= at)
                --last;
            if (first <= last)
                out.append({first, last});
        } else if (last < at) {
            out.append({first, last});
        } else if (first >= at) {
            out.append({first + 1, last + 1});
        } else {
            // The new row falls inside the range: adding at 4 splits (2,6) into (2,3) and (5,7),
            // leaving row 4 unselected.
            out.append({first, at - 1});
            out.append({at + 1, last + 1});
        }
    }
    return out;
}

QString sourceOf(const TDataSet &ds)
{
    // Names where a set's rows come from, to tell on reopening whether kept rows still have a
    // meaning. The line break keeps table name and statement apart, so two different pairs do not
    // run together into one text.
    return ds.TableName() + QLatin1Char('\n') + ds.Sql();
}

} // namespace

void TDBGridEh::onRowsAboutToChange(const TRowsChange &change)
{
    // Works as a stack: a change announced inside another ends first, and onRowsChangeEnded takes
    // the last one off.
    m_announced.append(change);
    const TDataSet *ds = DataSet();
    // The bookmarks of the rows the view shows, at the set's first close since they were laid out:
    // shared with the set, which lets them go as it closes.
    if (change.kind == TRowsChange::Close && ds && !ds->Reading() && !m_closedWithBookmarks && (m_options & dgMultiSelect)
        && m_view->selectionModel()->hasSelection()) {
        m_closedBookmarks = ds->Bookmarks();
        m_closedSource = sourceOf(*ds);
        m_closedWithBookmarks = true;
    }
}

void TDBGridEh::onRowsChangeEnded(bool done)
{
    // An end without an announcement can come when the grid began to follow the set in the middle
    // of a change. There is nothing to match it with.
    if (m_announced.isEmpty())
        return;
    // A change that failed left the rows as they were: nothing to move.
    const TRowsChange change = m_announced.takeLast();
    // Collected until the model is next reset, when keepSelection applies them to the row numbers
    // the view had.
    if (done)
        m_changes.append(change);
}

// Runs just before the model's reset. The collected changes and bookmarks are taken out first, so
// that an early return cannot leave them behind for the next reset.
void TDBGridEh::keepSelection()
{
    // The changes done since the view's rows were laid out, in order, applied to its selection.
    const QList<TRowsChange> changes = std::exchange(m_changes, {});
    QVector<TBookmark> closed = std::exchange(m_closedBookmarks, {});
    const bool closedWithBookmarks = std::exchange(m_closedWithBookmarks, false);
    const TDataSet *ds = DataSet();
    // Kept once until the rows are shown again: a closed set keeps what it had when it was open.
    if (!(m_options & dgMultiSelect) || !m_kept.isEmpty() || !ds)
        return;
    QList<QPair<int, int>> rows = SelectedRowRanges();
    // The order has to be kept: the row number in a change counts the rows as the changes before
    // it left them.
    for (const TRowsChange &change : changes) {
        if (rows.isEmpty())
            return;
        if (change.kind == TRowsChange::Close) {
            // Rows of the set as it was: found again by bookmark when it opens (a set without
            // keys has its rows for bookmarks).
            m_keptByBookmark = closedWithBookmarks && !closed.isEmpty();
            m_keptBookmarks = std::move(closed);
            m_keptSource = closedWithBookmarks ? m_closedSource : QString();
            // Changes after the close concern rows the selection was not made on. The ranges now
            // count rows as they stood at the close, and restoreSelection uses those numbers to
            // look into the kept bookmarks.
            break;
        }
        rows = rowsAfterChange(rows, change);
    }
    m_kept = rows;
}

// The four go together: ranges left without their bookmarks or source would be taken for plain row
// numbers.
void TDBGridEh::dropKeptSelection()
{
    m_kept.clear();
    m_keptByBookmark = false;
    m_keptBookmarks.clear();
    m_keptSource.clear();
}

// Called after a reset and again when the set's rows are complete. If the set is closed, or its
// bookmarks have to wait for the reading to finish, the kept rows stay for the next call;
// otherwise they are used up here.
void TDBGridEh::restoreSelection()
{
    const TDataSet *ds = DataSet();
    if (m_kept.isEmpty() || !ds)
        return;
    if (!ds->Active() || (m_keptByBookmark && ds->Reading()))
        return;  // kept for the set's opening (rowsCompleted)
    // An empty source means that the set did not close in between or that no bookmarks were taken,
    // and nothing is compared then.
    if (!(m_options & dgMultiSelect) || (!m_keptSource.isEmpty() && sourceOf(*ds) != m_keptSource)) {
        dropKeptSelection();  // rows of another table or statement
        return;
    }
    const QScopedValueRollback syncing(m_syncing, true);
    const int count = m_model->rowCount();
    // The rows now, in their order; neighbours make one range.
    QItemSelection selection;
    int first = -1, last = -1;
    auto flush = [&] {
        if (first >= 0)
            selection.append(QItemSelectionRange(m_model->index(first, 0), m_model->index(last, 0)));
        first = -1;
    };
    for (const auto &[from, to] : std::as_const(m_kept)) {
        // Without bookmarks the kept numbers are the rows themselves, cut to the rows the set has
        // now: with 10 rows, (8,12) becomes (8,9) and (12,15) is left out.
        if (!m_keptByBookmark) {
            if (from >= count)
                continue;
            flush();
            first = from;
            last = std::min(to, count - 1);
            flush();
            continue;
        }
        for (int kept = from; kept <= to && kept < m_keptBookmarks.size(); ++kept) {
            // A record that is gone gives a negative row and is passed over without ending the
            // range. Records found at rows 7, 8, 9 and 12 make the ranges (7,9) and (12,12).
            const int row = ds->RowOfBookmark(m_keptBookmarks.at(kept), kept);
            if (row < 0)
                continue;
            if (first >= 0 && row == last + 1) {
                last = row;
                continue;
            }
            flush();
            first = last = row;
        }
    }
    flush();
    dropKeptSelection();
    // One call for the whole selection gives one change signal. The ranges name just column 0; the
    // Rows flag widens them to full rows.
    m_view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Marks or unmarks a record without moving the current cell. A bookmark the set does not find is
// ignored.
void TDBGridEh::SelectBookmark(const TBookmark &bookmark, bool select)
{
    const TDataSet *ds = DataSet();
    if (!(m_options & dgMultiSelect) || !ds || !ds->Active())
        return;
    const int row = ds->RowOfBookmark(bookmark);
    if (row < 0)
        return;
    // A change made by the program must not count as the operator's, which would drop a selection
    // still being kept.
    const QScopedValueRollback syncing(m_syncing, true);
    m_view->selectionModel()->select(m_model->index(row, 0), (select ? QItemSelectionModel::Select
                                                                     : QItemSelectionModel::Deselect)
                                                                 | QItemSelectionModel::Rows);
}

void TDBGridEh::SelectAllRows()
{
    if (!(m_options & dgMultiSelect) || m_model->rowCount() == 0)
        return;
    const QScopedValueRollback syncing(m_syncing, true);
    // A single range from first to last row, so selecting a large set does not go through its
    // rows.
    m_view->selectionModel()->select(QItemSelection(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 0)),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TDBGridEh::ClearSelection()
{
    // The kept rows go too, or the next opening of the set would bring back the selection just
    // cleared.
    dropKeptSelection();
    const QScopedValueRollback syncing(m_syncing, true);
    m_view->selectionModel()->clearSelection();
}

void TDBGridEh::SetCurrentRowSelected(bool selected)
{
    if (const TDataSet *ds = DataSet(); ds && ds->RecNo() >= 0)
        SelectBookmark(ds->GetBookmark(), selected);
}

bool TDBGridEh::CurrentRowSelected() const
{
    const TDataSet *ds = DataSet();
    return ds && ds->RecNo() >= 0 && (m_options & dgMultiSelect)
        && m_view->selectionModel()->isRowSelected(ds->RecNo(), {});
}

TField *TDBGridEh::SelectedField() const
{
    return m_model->FieldOfColumn(SelectedIndex());
}

// Without a current cell the first column counts as selected, so SelectedField has a column to
// look up; -1 is left for a grid without columns.
int TDBGridEh::SelectedIndex() const
{
    const QModelIndex cur = m_view->currentIndex();
    return cur.isValid() ? cur.column() : (m_columns.isEmpty() ? -1 : 0);
}

void TDBGridEh::SetSelectedField(const QString &field)
{
    const int col = ColumnIndexOfField(field);
    const TDataSet *ds = DataSet();
    if (col < 0 || !ds || ds->RecNo() < 0)
        return;
    // Noted before the row is checked: if the model does not have the row yet, syncFromDataSet
    // uses this column once it moves the view there.
    m_lastColumn = col;
    const int row = ds->RecNo();
    if (row >= m_model->rowCount())
        return;
    m_syncing = true;
    m_view->selectionModel()->setCurrentIndex(m_model->index(row, col), QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

// A negative row means the set's current record. A column past the end gives a place as wide as
// the last cell and right after it: a last cell at 200, 80 wide, gives 280. The result is in the
// grid's coordinates; a row the model does not have gives a null rectangle.
QRect TDBGridEh::CellRect(int column, int row) const
{
    const TDataSet *ds = DataSet();
    if (row < 0)
        row = ds ? ds->RecNo() : -1;
    if (row < 0 || row >= m_model->rowCount() || column < 0)
        return QRect();
    QRect r;
    if (column >= m_model->columnCount()) {
        // After the last column: the space right of it.
        const int last = m_model->columnCount() - 1;
        r = last >= 0 ? m_view->visualRect(m_model->index(row, last)) : QRect();
        r.translate(r.width(), 0);
    } else {
        r = m_view->visualRect(m_model->index(row, column));
    }
    return QRect(m_view->viewport()->mapTo(const_cast<TDBGridEh *>(this), r.topLeft()), r.size());
}

// For a field no column shows, the column count is passed on, which CellRect answers with the
// space after the last column.
QRect TDBGridEh::FieldCellRect(const QString &field) const
{
    const int col = ColumnIndexOfField(field);
    return CellRect(col < 0 ? m_model->columnCount() : col, -1);
}

// At the cell's right end, at most 18 wide, with a pixel free above, below and to the right. A
// cell at 0 with width 100 and height 22 gives x = 82, width 17 and height 20.
QRect TDBGridEh::ellipsisRect(const QRect &cell) const
{
    const int w = std::min(cell.height(), 18);
    return QRect(cell.right() - w + 1, cell.top() + 1, w - 1, cell.height() - 2);
}

void TDBGridEh::ClickEditButton(int column)
{
    if (column < 0 || column >= m_columns.size() || m_columns.at(column).ButtonStyle != TButtonStyle::cbsEllipsis)
        return;
    // The cell becomes current before the signal goes out, so a receiver that asks for
    // SelectedField finds the field whose button was pressed.
    SetSelectedField(m_columns.at(column).FieldName);
    emit editButtonClick(m_columns.at(column).FieldName);
}

// The order the set is really in goes before the marks stored in the columns, which count when the
// set is closed or has no order. Just the first field of the order is marked.
TSortMarker TDBGridEh::ShownSortMarker(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return TSortMarker::smNone;
    // Marks show on a grid that marks its sorting.
    if (!(m_options & dgAutoSortMarking)
        && std::none_of(m_columns.begin(), m_columns.end(), [](const TColumnEh &c) { return c.SortMarker != TSortMarker::smNone; }))
        return TSortMarker::smNone;
    const TDataSet *ds = DataSet();
    // "Name DESC;Id" leaves "Name DESC", so the column Name shows smDown and the others none.
    // simplified() brings several blanks down to one, which the split into name and direction
    // below needs.
    const QString order = ds && ds->Active() ? ds->IndexFieldNames().section(QLatin1Char(';'), 0, 0).simplified() : QString();
    if (order.isEmpty())
        return m_columns.at(column).SortMarker;
    if (order.section(QLatin1Char(' '), 0, 0).compare(m_columns.at(column).FieldName, Qt::CaseInsensitive) != 0)
        return TSortMarker::smNone;
    return order.section(QLatin1Char(' '), 1, 1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0
        ? TSortMarker::smDown
        : TSortMarker::smUp;
}

void TDBGridEh::onHeaderClicked(int section)
{
    // Sent for each click, before it is known whether the title may sort, so a receiver can give
    // titles without a sort button a use of their own.
    emit titleClick(section);
    if (!(m_options & dgAutoSortMarking) || section < 0 || section >= m_columns.size()
        || !m_columns.at(section).TitleButton)
        return;
    // The next order from the one the rows are in.
    const TSortMarker next = ShownSortMarker(section) == TSortMarker::smUp ? TSortMarker::smDown : TSortMarker::smUp;
    // The next mark was read before this loop, which wipes the marks it may come from. Afterwards
    // one column carries a mark.
    for (TColumnEh &c : m_columns) {
        c.SortMarker = TSortMarker::smNone;
        c.SortIndex = 0;
    }
    m_columns[section].SortMarker = next;
    m_columns[section].SortIndex = 1;
    // A title showing smUp asks for "Name DESC", another for "Name". Without dgSortByTitle the set
    // is left alone and just the stored marks change, which sortMarkingChanged tells to whoever
    // sorts.
    if ((m_options & dgSortByTitle) && DataSet() && DataSet()->Active()) {
        try {
            DataSet()->SetIndexFieldNames(m_columns.at(section).FieldName
                                          + (next == TSortMarker::smDown ? QStringLiteral(" DESC") : QString()));
        } catch (const std::exception &e) {
            reportError(ExceptionMessage(e));
        }
    }
    m_header->viewport()->update();
    m_frozenHeader->viewport()->update();
    emit sortMarkingChanged();
}

void TDBGridEh::reportError(const QString &message)
{
    showWarning(message);
}

bool TDBGridEh::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        TDataSet *ds = DataSet();
        // While a cell is being edited the keys belong to the editor: Esc and Enter have to end
        // that edit before they can cancel or post the record. False lets the view handle the key
        // as usual.
        if (!ds || !ds->Active() || m_view->indexWidget(m_view->currentIndex()) || m_view->findChild<QLineEdit *>())
            return false;
        // The set's calls may raise, and Qt does not support an exception passing through its
        // event handling, so each one ends here as a message.
        try {
            if (ke->key() == Qt::Key_Escape && ds->State() != TDataSetState::dsBrowse) {
                ds->Cancel();
                return true;
            }
            if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && ds->State() != TDataSetState::dsBrowse) {
                ds->Post();
                return true;
            }
            if (ke->key() == Qt::Key_Delete && ke->modifiers() == Qt::ControlModifier && (m_options & dgEditing)
                && !ds->IsEmpty()) {
                if (!(m_options & dgConfirmDelete) || askYesNo(QStringLiteral("Delete record?"), false))
                    ds->Delete();
                // Used up even when the question was answered with no, so the view does not take
                // the key for something else.
                return true;
            }
        } catch (const std::exception &e) {
            reportError(ExceptionMessage(e));
            return true;
        }
    }
    if (watched == m_view->viewport() && event->type() == QEvent::Paint && lcGridRows().isDebugEnabled())
        logRowsShown();
    // The viewport also changes size when a scroll bar comes or goes, which the grid's own
    // resizeEvent does not see.
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        fitColumnWidths();
        updateFrozenGeometry();
    }
    // The filter is installed on the main view before the frozen one is made, hence the test of
    // m_frozenView.
    if (event->type() == QEvent::ToolTip && m_frozenView
        && (watched == m_view->viewport() || watched == m_frozenView->viewport())) {
        // A cell whose text does not fit its column shows the whole text.
        QTableView *view = watched == m_view->viewport() ? m_view : m_frozenView;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = view->indexAt(help->pos());
        const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
        if (!text.isEmpty() && view->fontMetrics().horizontalAdvance(text) > view->columnWidth(index.column()) - 6)
            QToolTip::showText(help->globalPos(), text, view->viewport(), view->visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Export

QString TDBGridEh::ExportText(QChar separator) const
{
    const TDataSet *ds = DataSet();
    QStringList lines;
    QStringList titles;
    QList<int> cols;
    // The shown columns are gathered once, and titles, records and footer go through the same
    // list, so the values stay under their titles.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_view->isColumnHidden(c))
            continue;
        cols << c;
        const QString group = m_header->GroupOf(c);
        titles << (group.isEmpty() ? m_header->TitleOf(c) : group + QLatin1Char('|') + m_header->TitleOf(c));
    }
    // Quoting is done for the comma alone: a "b", c becomes "a ""b"", c". With another separator
    // the texts go out as they are.
    auto quote = [separator](QString s) {
        if (separator == QLatin1Char(',') && (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')))) {
            s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return QString(QLatin1Char('"') + s + QLatin1Char('"'));
        }
        return s;
    };
    QStringList q;
    for (const QString &t : titles)
        q << quote(t);
    lines << q.join(separator);
    // Goes through the records of the set and not those on screen. Without a set, the title line
    // is still written, then the footer if there is one.
    for (int r = 0; ds && r < m_model->RecordCount(); ++r) {
        QStringList cells;
        for (int c : cols)
            cells << quote(m_model->RecordData(r, c, Qt::DisplayRole).toString());
        lines << cells.join(separator);
    }
    if (m_footerRows > 0) {
        QStringList cells;
        for (int c : cols)
            cells << quote(FooterText(c));
        lines << cells.join(separator);
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString TDBGridEh::ExportHtml() const
{
    auto esc = [](const QString &s) { return s.toHtmlEscaped(); };
    QList<int> cols;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (!m_view->isColumnHidden(c))
            cols << c;
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n<table border=\"1\" cellspacing=\"0\">\n");
    // Decided over the shown columns, unlike the header's own test: a group whose columns are all
    // hidden would leave a title row with nothing in it.
    bool groups = false;
    for (int c : cols)
        groups = groups || !m_header->GroupOf(c).isEmpty();
    if (groups) {
        html += QStringLiteral("<tr>");
        // For the columns A, G|x and G|y the first row gets A over two rows and G over two
        // columns. The second row then holds x and y alone, as A already reaches down into it.
        for (int i = 0; i < cols.size();) {
            const QString g = m_header->GroupOf(cols[i]);
            int j = i + 1;
            while (!g.isEmpty() && j < cols.size() && m_header->GroupOf(cols[j]) == g)
                ++j;
            if (g.isEmpty())
                html += QStringLiteral("<th rowspan=\"2\">%1</th>").arg(esc(m_header->TitleOf(cols[i])));
            else
                html += QStringLiteral("<th colspan=\"%1\">%2</th>").arg(j - i).arg(esc(g));
            i = j;
        }
        html += QStringLiteral("</tr>\n<tr>");
        for (int c : cols)
            if (!m_header->GroupOf(c).isEmpty())
                html += QStringLiteral("<th>%1</th>").arg(esc(m_header->TitleOf(c)));
        html += QStringLiteral("</tr>\n");
    } else {
        html += QStringLiteral("<tr>");
        for (int c : cols)
            html += QStringLiteral("<th>%1</th>").arg(esc(m_header->TitleOf(c)));
        html += QStringLiteral("</tr>\n");
    }
    for (int r = 0; r < m_model->RecordCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c : cols)
            html += QStringLiteral("<td>%1</td>").arg(esc(m_model->RecordData(r, c, Qt::DisplayRole).toString()));
        html += QStringLiteral("</tr>\n");
    }
    if (m_footerRows > 0) {
        html += QStringLiteral("<tr>");
        // Empty footer texts still get their cell, or the figures after them would move under the
        // wrong column.
        for (int c : cols)
            html += QStringLiteral("<td><b>%1</b></td>").arg(esc(FooterText(c)));
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table>\n</body></html>\n");
}

bool TDBGridEh::ExportToFile(const QString &path) const
{
    // The file's ending picks the format, in upper or lower case; an unknown or absent one gives
    // text separated by tabs.
    const QString ext = QFileInfo(path).suffix().toLower();
    QString text;
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        text = ExportHtml();
    else if (ext == QLatin1String("csv"))
        text = ExportText(QLatin1Char(','));
    else
        text = ExportText(QLatin1Char('\t'));
    // QSaveFile writes beside the target and puts the new file in its place at commit(). It
    // remembers a failed write, so the one result of commit() tells about both, and a file already
    // there stays as it was on failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace wdorn
