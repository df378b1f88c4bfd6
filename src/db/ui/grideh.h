#pragma once
// The data-aware grid over a data source: columns bound to fields with two-level titles (a field
// label "group|title"), frozen columns, a footer row with counts and sums, multi-selection held as
// bookmarks, ellipsis edit buttons with a click signal, the selected field and its cell rectangle,
// sort markers on column titles, and export of the visible columns.
#include "db/dataset.h"

#include <QColor>
#include <QHash>
#include <QHeaderView>
#include <QList>
#include <QPointer>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QTableView>
#include <QWidget>

namespace wdorn {

class TDataSetModel;
class TDBGridEh;

enum class TFooterValueType { fvtNon, fvtCount, fvtSum, fvtStaticText };
enum class TButtonStyle { cbsNone, cbsEllipsis };
enum class TSortMarker { smNone, smUp, smDown };

struct TColumnEh {
    QString FieldName;
    QString Title;            // empty: the field's display label
    int Width = 0;            // pixels; 0 from the field's display width
    bool Visible = true;
    bool ReadOnly = false;
    TButtonStyle ButtonStyle = TButtonStyle::cbsNone;
    QStringList PickList;     // non-empty: the cell is edited by choosing one of these texts
    TFooterValueType FooterValueType = TFooterValueType::fvtNon;
    QString FooterText;       // static text, or the display format of a sum ("" = the field's)
    bool TitleButton = false; // the title sorts when clicked
    TSortMarker SortMarker = TSortMarker::smNone;
    int SortIndex = 0;        // > 0 when the title carries a sort marker
};

// Header drawing a group band above the titles that share a group.
class TGridTitleHeader : public QHeaderView {
    Q_OBJECT
public:
    TGridTitleHeader(TDBGridEh *grid, QWidget *parent);
    QSize sizeHint() const override;
    // The group and title of a section.
    QString GroupOf(int logical) const;
    QString TitleOf(int logical) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    int bandHeight() const;  // the group band's height; 0 without groups
    QString fullTitle(int logical) const;
    bool hasGroups() const;
    TDBGridEh *m_grid;
};

class TDBGridEh : public QWidget {
    Q_OBJECT
public:
    enum Option {
        dgEditing = 0x1,
        dgRowSelect = 0x2,
        dgMultiSelect = 0x4,
        dgConfirmDelete = 0x8,
        dgAutoSortMarking = 0x10,  // a title click moves the sort marker
        dgSortByTitle = 0x20,      // ...and reorders the data set by it
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit TDBGridEh(QWidget *parent = nullptr);
    ~TDBGridEh() override;

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_source; }
    TDataSet *DataSet() const { return m_source ? m_source->DataSet() : nullptr; }

    // Columns: empty = every visible field, rebuilt when the set opens.
    void SetColumns(const QList<TColumnEh> &columns);
    QList<TColumnEh> &Columns() { return m_columns; }
    const QList<TColumnEh> &Columns() const { return m_columns; }
    TColumnEh *ColumnOfField(const QString &field);
    int ColumnIndexOfField(const QString &field) const;  // -1 when no column shows it
    void ApplyColumns();  // after changing Columns()

    void SetOptions(Options options);
    Options GetOptions() const { return m_options; }
    void SetReadOnly(bool readOnly);
    void SetFrozenCols(int count);
    int FrozenCols() const { return m_frozen; }
    void SetFooterRowCount(int rows);
    int FooterRowCount() const { return m_footerRows; }
    // The footer text of a column (count, sum with the field's display format, or static text).
    QString FooterText(int column) const;
    // Footer background and text colours (invalid: the palette's).
    void SetFooterColors(const QColor &background, const QColor &text);
    QColor FooterColor() const { return m_footerColor; }
    QColor FooterFontColor() const { return m_footerFontColor; }

    // Multi-selection: the view's selected rows as bookmarks, in selection order (the rows of a
    // range in their order). Through a reset of the set's rows the selection is kept as rows, moved
    // by the rows the set removed or added since; a change the set announced and then failed moves
    // nothing. Through the set's close and its reopening over the same table or statement (a
    // refresh) it is kept by bookmark.
    QList<TBookmark> SelectedRows() const;
    // The selected rows of the set as ranges of rows (first, last), in selection order, none twice.
    QList<QPair<int, int>> SelectedRowRanges() const;
    int SelectedRowCount() const;
    void SelectBookmark(const TBookmark &bookmark, bool select = true);
    void SelectAllRows();  // every row of the set, in one step
    void ClearSelection();
    void SetCurrentRowSelected(bool selected);
    bool CurrentRowSelected() const;

    // The current column's field and its cell in the current row.
    TField *SelectedField() const;
    void SetSelectedField(const QString &field);
    int SelectedIndex() const;
    QRect CellRect(int column, int row) const;  // grid coordinates; the current row when row < 0
    QRect FieldCellRect(const QString &field) const;

    // Export of the visible columns: "txt"/"csv" tab or comma separated text, "htm"/"html" a table.
    QString ExportText(QChar separator = QLatin1Char('\t')) const;
    QString ExportHtml() const;
    bool ExportToFile(const QString &path) const;  // by the file's extension; false on a write error

    QTableView *View() const { return m_view; }
    TDataSetModel *Model() const { return m_model; }
    TGridTitleHeader *Header() const { return m_header; }

    // Clicks the ellipsis button of a column in the current row (what a mouse click does).
    void ClickEditButton(int column);

    // The sort mark a column's title shows: the order the set's rows are in when the set is
    // ordered by fields (the first one marked, ▲ ascending, ▼ descending), else the column's marker.
    TSortMarker ShownSortMarker(int column) const;

signals:
    void editButtonClick(const QString &fieldName);
    void titleClick(int column);
    void sortMarkingChanged();
    void cellDoubleClick();
    void currentColumnChanged(int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TGridTitleHeader;
    friend class TGridFooter;
    friend class TGridEllipsisDelegate;
    void syncFromDataSet();
    void logRowsShown();  // diagnostics
    // The selection while the set's rows are reset, and back after.
    void keepSelection();
    void restoreSelection();
    void dropKeptSelection();
    void onRowsAboutToChange(const TRowsChange &change);
    void onRowsChangeEnded(bool done);
    void followDataSet();  // the set's signals the grid itself follows
    void onViewCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    void onHeaderClicked(int section);
    void updateFrozenGeometry();
    void applyWidths();
    void reportError(const QString &message);
    QRect ellipsisRect(const QRect &cell) const;
    QRect footerCellRect(int column, int height) const;
    QRect footerVisibleSpan(int column, int height) const;
    void fitColumnWidths();

    QPointer<TDataSource> m_source;
    TDataSetModel *m_model;
    QTableView *m_view;
    QTableView *m_frozenView = nullptr;
    TGridTitleHeader *m_header;
    TGridTitleHeader *m_frozenHeader;
    QWidget *m_footer;
    QString m_rowsLogged;
    QList<TColumnEh> m_columns;
    bool m_autoColumns = true;
    Options m_options = Options(dgEditing);
    int m_frozen = 0;
    int m_footerRows = 0;
    QColor m_footerColor;
    QColor m_footerFontColor;
    // The set's announced changes not ended yet (innermost last), and those done since the view's
    // rows were laid out; the set's bookmarks when it closed, and the source it was open on.
    QList<TRowsChange> m_announced;
    QList<TRowsChange> m_changes;
    QVector<TBookmark> m_closedBookmarks;
    bool m_closedWithBookmarks = false;
    QString m_closedSource;
    // A selection kept through a reset: rows of the set in selection order, as rows of the set now
    // or (m_keptByBookmark) as rows of m_keptBookmarks, the set before it closed.
    QList<QPair<int, int>> m_kept;
    bool m_keptByBookmark = false;
    QVector<TBookmark> m_keptBookmarks;
    QString m_keptSource;
    int m_lastColumn = 0;  // the selected column, kept across model resets
    // Widths from the columns' definitions, before they are fitted to what they hold; the
    // columns the operator sized, which keep their width.
    QList<int> m_baseWidths;
    QSet<QString> m_sizedByOperator;
    // The money columns' widths (by field) while the set shows the same fields' generation.
    QHash<QString, int> m_shownMoneyWidths;
    quint64 m_shownGeneration = 0;
    bool m_fitting = false;
    bool m_syncing = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridEh::Options)

} // namespace wdorn
