#pragma once
// The data-set layer: an SQL-backed row set opened from a table or a query with bound parameters,
// with the states Browse, Edit and Insert, row checks before a post, field dressing after an open,
// Locate, ordering by field names and bookmarks. No widgets: the Qt model and the grid live in
// platform/ui. Main thread only (the rows are read through the calling thread's connection).
//
// Rows are fetched lazily: opening a keyed set reads the key column of every row once; the rows
// themselves are read in pages by key when they are shown, and only a bounded number of pages is
// kept. A set without a key column (a query over several tables) is read whole and is read-only.
#include "db/vlsqlfunction.h"
#include "platform/vlexception.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace wdorn {

class TDataSet;
class TDataSource;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftBoolean, ftDateTime, ftBytes };

// An error of the data set itself (wrong state, unknown field, a failed statement).
class EDataSetError : public Exception {
public:
    using Exception::Exception;
};

// Locate options.
enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };

// A numeric field's figures over the rows of a set: the exact sum (millionths, a count's and a
// duration's too; see platform/money.h), the values summed and the least and greatest value (null
// when no row has one).
struct TFieldFigures {
    qint64 sumMicros = 0;
    bool sumValid = true;  // false beyond the 64-bit range: the sum shows no figure
    qint64 count = 0;      // nulls not counted
    QVariant least, greatest;
};

// A bookmark: the row's key value (its position for a set without a key). A null bookmark is invalid.
using TBookmark = QVariant;

// A change of a set's rows, announced before it is made: the set closes, a row goes, a row comes,
// or the rows stay where they are (an inserted row written in its place).
struct TRowsChange {
    enum Kind { Close, Remove, Add, Keep };
    Kind kind = Keep;
    int row = -1;  // the row removed or added
};

// One column of a data set with its dressing. The value accessors read and write the current row
// (its edit buffer while the set edits or inserts).
class TField {
public:
    // Get-text handler: the text of value for display (displayText) or for the editor.
    using GetTextHandler = std::function<QString(const TField &field, const QVariant &value, bool displayText)>;
    // Set-text handler: the value that the typed text stands for.
    using SetTextHandler = std::function<QVariant(const TField &field, const QString &text)>;

    TField(TDataSet *dataSet, int index, const QString &name, TFieldType type);

    TDataSet *DataSet() const { return m_dataSet; }
    int Index() const { return m_index; }
    QString FieldName() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    void SetDataType(TFieldType type) { m_type = type; }

    // Dressing.
    QString DisplayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void SetDisplayLabel(const QString &label) { m_label = label; }
    // The two levels of a "group|title" label: the group ("" for a one-level label) and the title.
    QString TitleGroup() const;
    QString TitleText() const;
    int DisplayWidth() const { return m_displayWidth; }  // characters, 0 = from the data
    void SetDisplayWidth(int chars) { m_displayWidth = chars; }
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &format) { m_displayFormat = format; }
    QString EditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString &format) { m_editFormat = format; }
    QString EditMask() const { return m_editMask; }  // a Qt input mask for the cell editor
    void SetEditMask(const QString &mask) { m_editMask = mask; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    void SetOnGetText(GetTextHandler handler)
    {
        m_getText = std::move(handler);
        m_kind = -1;
    }
    void SetOnSetText(SetTextHandler handler) { m_setText = std::move(handler); }
    bool HasGetText() const { return bool(m_getText); }

    // The program's common displays of money, counts, flags and date-times (the connection
    // module's display handlers), hooked in as get-text handlers.
    enum DisplayKind { dkCurrency, dkInteger, dkBoolean, dkDate };
    void SetDisplayKind(DisplayKind kind);

    // The current row.
    QVariant Value() const;
    bool IsNull() const;
    QString AsString() const;
    qint64 AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    VlDateTime AsDateTime() const;
    // Raises unless the set edits or inserts; a read-only field refuses too.
    void SetValue(const QVariant &value);
    void Clear() { SetValue(QVariant()); }
    QString DisplayText() const { return TextOf(Value(), true); }
    QString Text() const { return TextOf(Value(), false); }  // the editor's text
    // Through the set-text handler, else converted by the field's type.
    void SetText(const QString &text);

    // The text of any value of this field (rows other than the current one).
    QString TextOf(const QVariant &value, bool displayText) const;
    // The text of this field in a row of the set; handlers read that row's other fields through
    // TDataSet::TextRowValue.
    QString TextOfRow(int row, bool displayText) const;
    // The display text of the exact sum of figures of this field, rounded once to the places
    // shown (the mask's decimals, else the display format's, a money display's two); the
    // overflow text of platform/money.h for a sum beyond range.
    QString SumText(const TFieldFigures &figures, const QString &mask = QString()) const;
    // A typed text as a value of this field (no handler): empty text gives null.
    QVariant ValueFromText(const QString &text) const;
    // A value read from the database, in the field's type (stored date-time text becomes QDateTime,
    // PostgreSQL numerics doubles).
    QVariant Normalize(const QVariant &raw) const;

private:
    friend class TDataSet;
    TDataSet *m_dataSet;
    int m_index;
    QString m_name;
    TFieldType m_type;
    QString m_label;
    int m_displayWidth = 0;
    QString m_displayFormat;
    QString m_editFormat;
    QString m_editMask;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    GetTextHandler m_getText;
    SetTextHandler m_setText;
    int m_kind = -1;  // the DisplayKind whose handler m_getText is, -1 for none
};

// Formats a number with a display mask of the class library's kind: '0' digit, '#' optional digit,
// ',' grouping, '.' decimals, other characters literal ("￥###,###,##0.00").
// A value goes by its millionths, rounded half away from zero once to the mask's decimals.
QString FormatFloatMask(const QString &mask, double value);
// Millionths (an exact sum) with such a mask, rounded half away from zero once.
QString FormatMicrosMask(const QString &mask, qint64 micros);

class TDataSet : public QObject {
    Q_OBJECT
public:
    // Events. A BeforePost check refuses by raising (the row stays in edit) or by cancelling the row
    // (Post then returns false). OnPostError may report a database error; when it returns true the
    // error counts as handled (it may have cancelled the row, or posted it again: Post then returns
    // true), else it is raised.
    using Handler = std::function<void(TDataSet &)>;
    using PostErrorHandler = std::function<bool(TDataSet &, const std::exception &)>;
    Handler BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost, BeforeEdit, BeforeInsert,
        OnNewRecord, BeforeDelete, AfterDelete, AfterScroll, AfterCancel;
    PostErrorHandler OnPostError;

    // connection gives the connection at each use; by default the calling thread's connection.
    explicit TDataSet(QObject *parent = nullptr, std::function<QSqlDatabase()> connection = {});
    ~TDataSet() override;

    QString Name() const { return objectName(); }

    // Source: a whole table, or a query with named parameters (":name", bound values).
    void SetTableName(const QString &table);
    QString TableName() const { return m_table; }
    void SetSql(const QString &sql);
    QString Sql() const { return m_sql; }
    TvlSqlParams &Params() { return m_params; }
    // The table a query's rows are written to (a table set writes its own table).
    void SetUpdateTableName(const QString &table) { m_updateTable = table; }
    // The key column; by default the auto-increment column or a column named id (any case).
    void SetKeyFieldName(const QString &field) { m_keyField = field; }
    QString KeyFieldName() const { return m_keyField; }
    // Ordering: field names separated by ';', each optionally followed by " DESC". Reopens an open
    // set on the same row. Names must be fields of the set (checked when the set opens).
    void SetIndexFieldNames(const QString &fields);
    QString IndexFieldNames() const { return m_indexFields; }
    // Rows per page and pages kept in memory.
    void SetPageSize(int rows, int maxPages);
    int Tag = 0;

    void Open();
    // Opens as Open does, with the ordered pass over every row (and the sums of the numeric fields)
    // read on a thread of its own while this thread's event loop runs. False when cancel was set
    // before the pass ended: the set stays closed.
    // tick runs on this thread meanwhile (see RunInBackground).
    // A keyed set over more than a page opens as soon as its row count and first page are known;
    // the ordered pass goes on meanwhile (Reading).
    bool OpenInBackground(const std::atomic<bool> *cancel = nullptr, const std::function<void()> &tick = {});
    // While the ordered pass of a background open goes on, rows past the first page have no values
    // to show yet (RowReady) and the sums are not known; whatever needs them (row values, sums,
    // Locate, bookmarks, editing) waits for the pass with this thread's event loop running.
    bool Reading() const { return bool(m_reading); }
    // The number of rows the next background open finds, for a caller that has just filled the
    // table itself: the open skips counting them (a wrong count is put right when the pass ends).
    void SetRowCountHint(int rows) { m_rowCountHint = rows; }
    bool RowReady(int row) const;
    void Close();  // BeforeClose may post (and refuse by raising: the set stays open)
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return m_state; }
    bool CanModify() const;

    // Fields (names without case).
    int FieldCount() const { return int(m_fields.size()); }
    TField *Field(int index) const { return m_fields.at(index).get(); }
    TField *FindField(const QString &name) const;
    TField *FieldByName(const QString &name) const;  // raises "Field 'x' not found"
    // Changes (to a value no set had before) whenever the fields are built again, at every open:
    // field pointers kept outside the set stay valid while it stays the same.
    quint64 FieldsGeneration() const { return m_fieldsGeneration; }
    QStringList FieldNames() const;

    // Navigation. Rows are numbered from 0; while inserting, the new row is RecordCount() - 1.
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const { return m_current; }
    void SetRecNo(int row);  // posts a pending edit first
    void First() { SetRecNo(0); }
    void Last() { SetRecNo(RecordCount() - 1); }
    void Next();
    void Prior();
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }

    // Editing.
    void Edit();
    // The new row starts with the write table's constant column defaults (what the database gives
    // a row whose columns nobody set); OnNewRecord may set more.
    void Append();
    void Insert() { Append(); }
    bool Post();  // true when the row was written; false when a check cancelled it
    void Cancel();
    void Delete();
    void CheckBrowseMode();  // posts a pending edit or insert
    // Reopens on the current row (the first row when it is gone); a pending edit is cancelled.
    void Refresh();
    bool Modified() const { return m_modified; }

    bool Locate(const QString &fields, const QVariant &values, int options = 0);

    TBookmark GetBookmark() const;
    bool BookmarkValid(const TBookmark &bookmark) const;
    bool GotoBookmark(const TBookmark &bookmark);  // false when it is no longer valid
    // -1 when invalid; near: the row to look at first (a refresh's rows mostly stay where they were).
    int RowOfBookmark(const TBookmark &bookmark, int near = -1) const;
    TBookmark BookmarkOfRow(int row) const;
    // A keyed set's bookmarks of every row in order (empty for a keyless set), shared with the set:
    // nothing is copied unless one of them changes, so another thread may read them while the set
    // goes on. Waits for a pending ordered pass.
    QVector<TBookmark> Bookmarks() const;

    // A read for display failed (the rows cannot be read any more: the table gone, the connection
    // lost). The rows show empty from here on without asking the database again; back in the event
    // loop the set closes and readFailed tells the cause and where the rows were. Only the first
    // failure counts until the set opens again.
    void ReadFailed(const std::exception &error);

    // Suspends the signals to the controls; EnableControls resets them once all are enabled again.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Values of any row (the edit buffer for the current row while editing); loads its page.
    QVariant RowValue(int row, int field) const;
    QSqlRecord CurrentRecord() const;  // the current row with its edited values
    // A field's value in the row whose text is being made (TField::TextOfRow), else the current row.
    QVariant TextRowValue(int field) const;
    QSqlRecord OldRecord() const;      // the current row as stored
    // Writes a whole record's values back into the edit buffer (fields by name).
    void SetEditValues(const QSqlRecord &record);
    QVariant OldValue(int field) const;

    // A numeric field's exact sum, least and greatest value over every row, a pending edit or
    // insert included (an edited row's old value may still count as least or greatest). A keyed
    // set reads its numeric fields' figures by one aggregate statement, kept until its rows change;
    // other fields, and every field of a set without a key, are added up from the rows (once,
    // until they change).
    TFieldFigures FiguresOf(int field) const;
    // The exact sum of FiguresOf as a double (0 beyond range).
    double SumOf(int field) const;
    // Whether FiguresOf and SumOf answer at once: while a background open reads on, the figures
    // of a keyed set's numeric fields come before the pass ends (sumsRead).
    bool SumReady(int field) const;
    // Whether FiguresOf answers without reading rows that are not in memory: ready, and summed by
    // the statement, or every row in memory, or added up before.
    bool FiguresAtHand(int field) const;

    // Pages held in memory now (for the benchmark and tests).
    int CachedPageCount() const { return int(m_pages.size()); }

    // Used by the fields.
    QVariant CurrentValue(int field) const;
    void SetCurrentValue(int field, const QVariant &value);
    void NotifyDressingChanged() { emit dressingChanged(); }

signals:
    void stateChanged(wdorn::TDataSetState state);
    void currentChanged(int row);         // the cursor moved
    void rowChanged(int row);             // the row's values changed (edit buffer or posted)
    void rowsReset();                     // opened, closed, reordered, rows deleted or appended
    // Rows are about to go, come or move (Close, Delete, Append, an insert's post or cancel), their
    // bookmarks still valid; sent while the controls are disabled too. Each is followed by
    // rowsChangeEnded, before the reset it brings: done false when the change raised and the rows
    // are as they were.
    void rowsAboutToChange(wdorn::TRowsChange change);
    void rowsChangeEnded(bool done);
    // The set closed because its rows could not be read (ReadFailed): the cause and the file or
    // database the rows were in.
    void readFailed(const QString &message);
    void dressingChanged();               // labels, widths or visibility changed
    void rowsCompleted();                 // the ordered pass of a background open ended
    void sumsRead();                      // a background open's sums came before its pass ended

private:
    friend class TField;
    struct Page {
        QVector<QVector<QVariant>> rows;
        quint64 lastUse = 0;
    };

    // What an open reads after the first page: the ordered pass and the footer sums.
    struct OpenPlan {
        QString sql;
        TvlSqlParams params;
        bool keyed = false;
        int keyColumn = -1;
        int fieldCount = 0;
        QVector<int> dateCandidates;   // field indexes still possible date-times
        QVector<int> candidateColumn;  // their columns in the ordered query
        QVector<int> seenInProbe;      // fields the first page showed date-times in
        QString sumSql;
        QVector<int> sumFields;
        QVector<bool> sumMicros;  // by sum field: money (an exact money sum column), else an integer sum
    };
    struct OrderedPass {
        QVector<QVariant> keys;
        QVector<QVector<QVariant>> rows;
        QVector<int> dateCandidates;
        QVector<bool> dateSeen;
        QHash<int, TFieldFigures> sums;
        bool sumsRead = false;
        bool cancelled = false;
    };
    struct BackgroundRead;
    OpenPlan openProbe();
    // limit > 0 reads that many rows and no sums; expected rows are reserved ahead.
    static OrderedPass runOrderedPass(const OpenPlan &plan, const QSqlDatabase &db, const std::atomic<bool> *cancel,
                                      int limit = 0, int expected = 0);
    // Empty when the statement fails (a sum beyond range on SQLite): the rows are added up instead.
    static QHash<int, TFieldFigures> readSums(const OpenPlan &plan, const QSqlDatabase &db);
    TFieldFigures storedFigures(int field) const;  // the rows as stored, no pending edit
    void forgetSums();
    void finishOpen(const OpenPlan &plan, OrderedPass pass, int readingCount = -1);
    void completeRead() const;  // waits for a pending ordered pass and takes its rows
    void installRead();
    void abandonRead();  // stops a pending ordered pass
    void keepCurrentAndReset();  // after rows went: the current row kept in range, controls reset
    void readStepped();  // a step of the pending ordered pass arrived
    static QSqlQuery runQueryOn(const QSqlDatabase &db, const QString &sql, const TvlSqlParams &params,
                                bool forwardOnly = true);

    QSqlDatabase connection() const;
    QString baseSql() const;
    QString orderedSql() const;
    QString orderClause() const;
    QString writeTable() const;
    void setState(TDataSetState state);
    void buildFields(const QSqlRecord &record);
    const QVector<QVariant> &row(int index) const;
    void loadPage(int page) const;
    void dropCache();
    void moveTo(int row, bool notify = true);
    int keyIndex() const;
    const QHash<QString, int> &rowOfKey() const;  // built at the first look-up after an open
    void insertRow();
    void updateRow();
    // By field: the write table's constant default of its column (null for none and for the key),
    // read once per generation of the fields.
    const QVector<QVariant> &columnDefaults() const;
    QSqlQuery runQuery(const QString &sql, const TvlSqlParams &params, bool forwardOnly = true) const;
    bool fieldMatches(const QVariant &value, const QVariant &wanted, int options) const;
    void emitReset();
    void closeUnreadable();

    std::function<QSqlDatabase()> m_connectionSource;
    QString m_table;
    QString m_sql;
    QString m_updateTable;
    QString m_keyField;
    QString m_indexFields;
    TvlSqlParams m_params;
    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<std::unique_ptr<TField>> m_fields;
    quint64 m_fieldsGeneration = 0;
    int m_keyIndex = -1;
    mutable QVector<QVariant> m_defaults;
    mutable quint64 m_defaultsFor = 0;

    // Keyed sets: every row's key in order, and a key -> row map. Keyless sets: every row in memory.
    QVector<QVariant> m_keys;
    mutable QHash<QString, int> m_rowOfKey;
    mutable bool m_rowOfKeyBuilt = false;
    bool m_keyed = false;
    QVector<QVector<QVariant>> m_allRows;
    // Pages about two screens high: a jump reads little more than it shows.
    int m_pageSize = 64;
    int m_maxPages = 256;
    mutable std::map<int, Page> m_pages;
    QString m_sumPlan;
    QVector<int> m_sumFields;
    QVector<bool> m_sumMicros;
    mutable QHash<int, TFieldFigures> m_storedSums;
    mutable bool m_sumsValid = false;
    mutable QHash<int, TFieldFigures> m_rowFigures;  // added up from the rows, until they change
    mutable quint64 m_useCounter = 0;

    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    QVector<QVariant> m_buffer;     // edit or insert buffer
    QVector<QVariant> m_original;   // the row as stored (edit)
    bool m_modified = false;
    quint64 m_posts = 0;  // rows written, to tell a post error handler's own retry
    int m_disableCount = 0;
    bool m_resetPending = false;
    mutable int m_textRow = -1;
    // A display read failed: its message until the set closes (ReadFailed).
    QString m_unreadable;
    // The ordered pass still going on after a background open, and the row count it will give.
    std::shared_ptr<BackgroundRead> m_reading;
    int m_readingCount = 0;
    int m_rowCountHint = -1;
};

// A data set's link to its controls. Forms install their own state-change handler while they are
// open and give the previous one back when they close.
class TDataSource : public QObject {
    Q_OBJECT
public:
    using StateChangeHandler = std::function<void(TDataSource *)>;
    StateChangeHandler OnStateChange;

    explicit TDataSource(QObject *parent = nullptr, TDataSet *dataSet = nullptr);
    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);
    TDataSetState State() const;
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool AutoEdit = true;

signals:
    void stateChanged();
    void dataSetChanged();

private:
    void relayState();
    TDataSet *m_dataSet = nullptr;
    bool m_enabled = true;
    QMetaObject::Connection m_stateConnection;
};

// Data-set routines shared by the forms.
bool IsDataSetEmpty(const TDataSet *dataSet);  // null, closed, or open without rows
TDataSet *GetDataSourceDataSet(const TDataSource *source);
void CloseDataSourceDataSet(TDataSource *source);
// On an open set: a null holder raises "pBookmark can not be null."; the current row's bookmark is
// stored in the holder. A closed set does nothing.
void SaveBookmark(TDataSet *dataSet, TBookmark *holder);
// On an open set with a valid held bookmark: moves to it and clears the holder.
void RestoreBookmark(TDataSet *dataSet, TBookmark *holder);
// Reopen and return to the current row (the first row when it is gone).
void RefreshDataSet(TDataSet *dataSet);
void RefreshDataSource(TDataSource *source, bool processMessages);

} // namespace wdorn

Q_DECLARE_METATYPE(wdorn::TDataSetState)
Q_DECLARE_METATYPE(wdorn::TRowsChange)
