#pragma once
// The folder view of the restore dialog: the entries of one folder of the file system (read-only,
// hidden and system entries included); a double click on a folder opens it.
#include <QTreeView>

class QFileSystemModel;

namespace wdorn {

class TvlShellListView : public QTreeView {
    Q_OBJECT
public:
    explicit TvlShellListView(QWidget *parent = nullptr);

    void SetRoot(const QString &folder);
    bool IsFolder(const QModelIndex &index) const;
    QString PathOf(const QModelIndex &index) const;

signals:
    void folderOpened(const QString &folder);

private:
    QFileSystemModel *m_model;
};

} // namespace wdorn
