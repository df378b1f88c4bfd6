/*
 * Presents a data set to Qt's table views: records are rows, and a list of field names gives the
 * columns. SetDataSource follows the source, attach() turns the set's signals into model signals,
 * and rebuildColumns() renews the column list inside a model reset. Reads go from the view through
 * FieldOfColumn to the field's text for that row, while writes first make the row current in the
 * set. Exceptions from reading or writing cells are caught here and reported to the set or by
 * editFailed.
 */
#include "db/ui/datasetmodel.h"

#include <algorithm>
#include <utility>

namespace wdorn {

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

int TDataSetModel::RecordCount() const
{
    const TDataSet *ds = DataSet();
    return ds ? ds->RecordCount() : 0;
}

void TDataSetModel::reset()
{
    beginResetModel();
    rebuildColumns();
    endResetModel();
}

void TDataSetModel::headerChanged(int record)
{
    // The range check matters because the row that was current before may be gone, or may never
    // have existed.
    if (record >= 0 && record < rowCount())
        emit headerDataChanged(Qt::Vertical, record, record);
}

void TDataSetModel::SetDataSource(TDataSource *source)
{
    beginResetModel();
    // Only connections to the source are kept in this list; those to the data set are undone in
    // attach().
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (m_source)
        m_connections << connect(m_source, &TDataSource::dataSetChanged, this, [this] {
            // The new set may differ in both rows and columns, so the switch happens between begin
            // and end of a reset, when views hold no indexes.
            beginResetModel();
            attach();
            rebuildColumns();
            endResetModel();
        });
    attach();
    rebuildColumns();
    endResetModel();
}

void TDataSetModel::attach()
{
    // Only the data set's signals; the source's own connection stays.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    // m_dataSet remembers which set the signals below belong to, so the next attach() can
    // disconnect exactly that one. It must not be overwritten before the disconnect above.
    m_dataSet = DataSet();
    if (!m_dataSet)
        return;
    connect(m_dataSet, &TDataSet::rowsReset, this, &TDataSetModel::reset);
    connect(m_dataSet, &TDataSet::dressingChanged, this, &TDataSetModel::reset);
    connect(m_dataSet, &TDataSet::rowsCompleted, this, [this] {
        // A repaint is enough here, and unlike a reset it keeps the selection. With no rows or
        // columns the last index would be invalid, hence the test.
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
    connect(m_dataSet, &TDataSet::rowChanged, this, [this](int record) {
        if (record >= 0 && record < rowCount())
            emit dataChanged(index(record, 0), index(record, columnCount() - 1));
    });
    connect(m_dataSet, &TDataSet::currentChanged, this, [this](int record) {
        // Only the rows whose indicator changes: a header asked about every row walks every row.
        const int previous = std::exchange(m_indicatorRow, record);
        // Moving from record 3 to 5 redraws headers 3 and 5; a signal that repeats the same record
        // redraws it once.
        if (previous != record)
            headerChanged(previous);
        headerChanged(record);
    });
    connect(m_dataSet, &TDataSet::stateChanged, this, [this] {
        // The header symbol depends on the set's state, and only the current row shows one.
        if (const TDataSet *ds = DataSet())
            headerChanged(ds->RecNo());
    });
}

void TDataSetModel::SetColumnFields(const QStringList &fields)
{
    beginResetModel();
    m_wanted = fields;
    rebuildColumns();
    endResetModel();
}

void TDataSetModel::rebuildColumns()
{
    const QStringList previous = m_columns;
    m_columns.clear();
    // Marks the fields cached by FieldOfColumn as out of date, since the columns they belong to
    // may change below.
    m_fieldsGeneration = 0;
    const TDataSet *ds = DataSet();
    // A list from SetColumnFields wins over the set's own fields, even without a data set, and may
    // name fields that are not visible.
    if (!m_wanted.isEmpty()) {
        m_columns = m_wanted;
    } else if (ds) {
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (ds->Field(i)->Visible())
                m_columns << ds->Field(i)->FieldName();
    }
    // The read-only flags go by position, so a changed column list clears them. An unchanged list
    // keeps them, which lets flags set by SetColumnReadOnly survive the resets that rowsReset and
    // dressingChanged cause.
    if (m_columns != previous)
        m_columnReadOnly = QList<bool>(m_columns.size(), false);
    while (m_columnReadOnly.size() < m_columns.size())
        m_columnReadOnly << false;
}

void TDataSetModel::SetColumnReadOnly(int column, bool readOnly)
{
    if (column >= 0 && column < m_columnReadOnly.size())
        m_columnReadOnly[column] = readOnly;
}

TField *TDataSetModel::FieldOfColumn(int column) const
{
    const TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || column < 0 || column >= m_columns.size())
        return nullptr;
    // Fields are looked up by name once per generation instead of once per cell. A new generation
    // means the old pointers must not be used any more, so the whole list is filled again; a name
    // without a field is cached as null.
    if (m_fieldsGeneration != ds->FieldsGeneration()) {
        m_fieldOfColumn.resize(m_columns.size());
        for (int c = 0; c < m_columns.size(); ++c)
            m_fieldOfColumn[c] = ds->FindField(m_columns.at(c));
        m_fieldsGeneration = ds->FieldsGeneration();
    }
    return m_fieldOfColumn.at(column);
}

int TDataSetModel::ColumnOfField(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    // Cells of a table have no children, so a valid parent has no rows; columnCount does the same.
    return parent.isValid() ? 0 : RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    return RecordData(index.row(), index.column(), role);
}

void TDataSetModel::readFailed(const std::exception &error) const
{
    if (TDataSet *ds = DataSet())
        ds->ReadFailed(error);
}

QVariant TDataSetModel::RecordData(int record, int column, int role) const
{
    // Other roles, such as fonts and colours, leave here before any field or row is touched.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)
        return QVariant();
    // The views ask while they paint: a row that cannot be read shows empty, and the set is told.
    try {
        return recordData(record, column, role);
    } catch (const std::exception &e) {
        readFailed(e);
        return QVariant();
    }
}

QVariant TDataSetModel::recordData(int record, int column, int role) const
{
    const TField *f = FieldOfColumn(column);
    // A row the set is still reading shows empty until it comes.
    if (!f || record < 0 || record >= RecordCount() || !f->DataSet()->RowReady(record))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return f->TextOfRow(record, true);
    case Qt::EditRole:
        return f->TextOfRow(record, false);
    case Qt::TextAlignmentRole: {
        // Handlers may set the alignment while producing the text.
        if (f->HasGetText())
            (void)f->TextOfRow(record, true);
        return int(f->Alignment());
    }
    default:
        return QVariant();
    }
}

void TDataSetModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    // One failure clears every role of the cell, including those already filled, so no half-read
    // cell is painted.
    try {
        roleData(index, roleDataSpan);
    } catch (const std::exception &e) {
        readFailed(e);
        for (QModelRoleData &d : roleDataSpan)
            d.clearData();
    }
}

void TDataSetModel::roleData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    const int record = index.row();
    // From here on a null f stands for each reason to show nothing: row out of range, no such
    // field, set closed or row not read yet.
    const TField *f = record < rowCount() ? FieldOfColumn(index.column()) : nullptr;
    if (f && !f->DataSet()->RowReady(record))
        f = nullptr;
    QString display;
    bool haveDisplay = false;
    // Produces the display text at most once per call, though both the display and the alignment
    // role may need it. The edit text is another form and is read separately.
    auto displayText = [&] {
        if (!haveDisplay) {
            display = f->TextOfRow(record, true);
            haveDisplay = true;
        }
        return display;
    };
    for (QModelRoleData &d : roleDataSpan) {
        if (!f) {
            d.clearData();
            continue;
        }
        switch (d.role()) {
        case Qt::DisplayRole:
            d.setData(displayText());
            break;
        case Qt::EditRole:
            d.setData(f->TextOfRow(record, false));
            break;
        case Qt::TextAlignmentRole:
            // Handlers may set the alignment while producing the text.
            if (f->HasGetText())
                (void)displayText();
            d.setData(int(f->Alignment()));
            break;
        default:
            d.clearData();
        }
    }
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    TField *f = FieldOfColumn(index.column());
    TDataSet *ds = DataSet();
    if (!f || !ds)
        return false;
    try {
        // Text() and SetText() work on the set's current record, so the edited row has to become
        // current first.
        if (ds->RecNo() != index.row())
            ds->SetRecNo(index.row());
        // Closing an editor without a change counts as success and must not put the set into edit
        // state.
        if (f->Text() == value.toString())
            return true;
        // A set already in edit or insert state simply goes on. From browse state, a source with
        // AutoEdit off refuses the change without an editFailed signal.
        if (ds->State() == TDataSetState::dsBrowse) {
            if (m_source && !m_source->AutoEdit)
                return false;
            ds->Edit();
        }
        f->SetText(value.toString());
        m_lastError.clear();
        return true;
    } catch (const std::exception &e) {
        // The message is kept and signalled instead of letting the exception pass into the view
        // that called. A later successful change clears it.
        m_lastError = ExceptionMessage(e);
        emit editFailed(m_lastError);
        return false;
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TField *f = FieldOfColumn(index.column());
    const TDataSet *ds = DataSet();
    // Every party can forbid editing: model, field, column and set. value() gives false for a
    // column beyond the flag list, so a missing flag does not block.
    if (f && ds && !m_readOnly && !f->ReadOnly() && !m_columnReadOnly.value(index.column()) && ds->CanModify())
        fl |= Qt::ItemIsEditable;
    return fl;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        const TField *f = FieldOfColumn(section);
        // A closed set keeps its fields: its columns keep their titles.
        if (!f && DataSet() && section >= 0 && section < m_columns.size())
            f = DataSet()->FindField(m_columns.at(section));
        // Without a field the configured column name serves as the title, and a section out of
        // range gives an empty string.
        return f ? f->DisplayLabel() : m_columns.value(section);
    }
    const TDataSet *ds = DataSet();
    // Rows other than the current one get an empty string, not an invalid value.
    if (!ds || section != ds->RecNo())
        return QString();
    switch (ds->State()) {
    case TDataSetState::dsEdit:
        return QStringLiteral("I");
    case TDataSetState::dsInsert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("▶");
    }
}

} // namespace wdorn
