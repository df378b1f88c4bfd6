#pragma once
// A Qt table model over a data source: one column per grid column (bound to a field), one row per
// row of the data set. Rows are read through the data set, which fetches them in pages on demand;
// a set's rows are announced in one step when it opens (its keys counted), so the views' own
// selection, current cell and range anchors stand for records of the set at any size.
#include "db/dataset.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace wdorn {

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(QObject *parent = nullptr);

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_source; }
    TDataSet *DataSet() const { return m_source ? m_source->DataSet() : nullptr; }
    // The bound field names in column order; empty = every visible field of the set.
    void SetColumnFields(const QStringList &fields);
    QStringList ColumnFields() const { return m_columns; }
    TField *FieldOfColumn(int column) const;
    int ColumnOfField(const QString &field) const;  // -1 when no column shows it
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // A column's own read-only switch (besides the field's).
    void SetColumnReadOnly(int column, bool readOnly);

    // One row per row of the set.
    int rowCount(const QModelIndex &parent = {}) const override;
    int RecordCount() const;
    // A cell of a row of the set, as data() gives it. Never raises: a row that cannot be read
    // gives nothing, and the set is told (TDataSet::ReadFailed).
    QVariant RecordData(int record, int column, int role) const;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The roles a delegate asks for a cell, from one field look-up and one text.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The last error of an edit through the model (shown to the operator by the grid).
    QString LastError() const { return m_lastError; }

signals:
    void editFailed(const QString &message);

private:
    QVariant recordData(int record, int column, int role) const;
    void roleData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const;
    void readFailed(const std::exception &error) const;
    void rebuildColumns();
    void attach();
    QPointer<TDataSource> m_source;
    QPointer<TDataSet> m_dataSet;
    QStringList m_wanted;
    QStringList m_columns;
    // The field of each column, found by name once per build of the set's fields.
    mutable QList<TField *> m_fieldOfColumn;
    mutable quint64 m_fieldsGeneration = 0;
    QList<bool> m_columnReadOnly;
    int m_indicatorRow = -1;  // the record whose header shows the current-row mark
    void reset();  // columns rebuilt, rows announced again
    void headerChanged(int record);
    bool m_readOnly = false;
    QString m_lastError;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace wdorn
