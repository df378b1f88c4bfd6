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

bool TDataSetModel::Windowed() const
{
    return RecordCount() > kWindowRows;
}

int TDataSetModel::clampFirst(int first) const
{
    return std::clamp(first, 0, std::max(0, RecordCount() - kWindowRows));
}

int TDataSetModel::RowOfRecord(int record) const
{
    const int row = record - m_first;
    return record >= 0 && row >= 0 && row < rowCount() ? row : -1;
}

void TDataSetModel::endReset()
{
    // A refreshed set keeps its window where it can; the current row is always inside it.
    const TDataSet *ds = DataSet();
    const int current = ds ? ds->RecNo() : -1;
    m_first = clampFirst(m_first);
    if (current >= 0 && (current < m_first || current >= m_first + kWindowRows))
        m_first = clampFirst(current - kWindowRows / 2);
    endResetModel();
}

bool TDataSetModel::SetFirstRow(int first)
{
    first = clampFirst(first);
    if (first == m_first)
        return false;
    // The views' persistent cells (the current cell, the selection, a range's anchor, an open
    // editor) follow their rows of the set; those whose rows leave the window become invalid.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const int shift = m_first - first;
    m_first = first;
    const int rows = rowCount();
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from) {
        const int row = i.row() + shift;
        to << (row >= 0 && row < rows ? index(row, i.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void TDataSetModel::headerChanged(int record)
{
    if (const int row = RowOfRecord(record); row >= 0)
        emit headerDataChanged(Qt::Vertical, row, row);
}

void TDataSetModel::SetDataSource(TDataSource *source)
{
    beginResetModel();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (m_source)
        m_connections << connect(m_source, &TDataSource::dataSetChanged, this, [this] {
            beginResetModel();
            attach();
            rebuildColumns();
            endReset();
        });
    attach();
    rebuildColumns();
    endReset();
}

void TDataSetModel::attach()
{
    // Only the data set's signals; the source's own connection stays.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = DataSet();
    if (!m_dataSet)
        return;
    connect(m_dataSet, &TDataSet::rowsReset, this, [this] {
        beginResetModel();
        rebuildColumns();
        endReset();
    });
    connect(m_dataSet, &TDataSet::dressingChanged, this, [this] {
        beginResetModel();
        rebuildColumns();
        endReset();
    });
    connect(m_dataSet, &TDataSet::rowsCompleted, this, [this] {
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
    connect(m_dataSet, &TDataSet::rowChanged, this, [this](int record) {
        if (const int row = RowOfRecord(record); row >= 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(m_dataSet, &TDataSet::currentChanged, this, [this](int record) {
        // Only the rows whose indicator changes: a header asked about every row walks every row.
        const int previous = std::exchange(m_indicatorRow, record);
        if (previous != record)
            headerChanged(previous);
        headerChanged(record);
    });
    connect(m_dataSet, &TDataSet::stateChanged, this, [this] {
        if (const TDataSet *ds = DataSet())
            headerChanged(ds->RecNo());
    });
}

void TDataSetModel::SetColumnFields(const QStringList &fields)
{
    beginResetModel();
    m_wanted = fields;
    rebuildColumns();
    endReset();
}

void TDataSetModel::rebuildColumns()
{
    const QStringList previous = m_columns;
    m_columns.clear();
    m_fieldsGeneration = 0;
    const TDataSet *ds = DataSet();
    if (!m_wanted.isEmpty()) {
        m_columns = m_wanted;
    } else if (ds) {
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (ds->Field(i)->Visible())
                m_columns << ds->Field(i)->FieldName();
    }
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
    if (parent.isValid())
        return 0;
    return std::clamp(RecordCount() - m_first, 0, int(kWindowRows));
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (index.row() >= rowCount())
        return QVariant();
    return RecordData(RecordOfRow(index.row()), index.column(), role);
}

QVariant TDataSetModel::RecordData(int record, int column, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)
        return QVariant();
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
    const int record = RecordOfRow(index.row());
    const TField *f = index.row() < rowCount() ? FieldOfColumn(index.column()) : nullptr;
    if (f && !f->DataSet()->RowReady(record))
        f = nullptr;
    QString display;
    bool haveDisplay = false;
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
        if (ds->RecNo() != RecordOfRow(index.row()))
            ds->SetRecNo(RecordOfRow(index.row()));
        if (f->Text() == value.toString())
            return true;
        if (ds->State() == TDataSetState::dsBrowse) {
            if (m_source && !m_source->AutoEdit)
                return false;
            ds->Edit();
        }
        f->SetText(value.toString());
        m_lastError.clear();
        return true;
    } catch (const std::exception &e) {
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
        return f ? f->DisplayLabel() : m_columns.value(section);
    }
    const TDataSet *ds = DataSet();
    if (!ds || RecordOfRow(section) != ds->RecNo())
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
