/*
 * Presents one folder as a flat list: the model spans the file system from its root path, and
 * SetRoot picks the folder whose entries show. A double click passes IsFolder and PathOf and
 * leaves as folderOpened; the view does not move by itself, so a receiver has to call SetRoot.
 */
#include "admin/ui/vlshelllistview.h"

#include <QFileSystemModel>
#include <QHeaderView>

namespace wdorn {

TvlShellListView::TvlShellListView(QWidget *parent) : QTreeView(parent), m_model(new QFileSystemModel(this))
{
    m_model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    m_model->setReadOnly(true);
    m_model->setRootPath(QDir::rootPath());
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::NoContextMenu);
    header()->resizeSection(0, 220);
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (IsFolder(index))
            emit folderOpened(PathOf(index));
    });
}

void TvlShellListView::SetRoot(const QString &folder)
{
    setRootIndex(m_model->index(folder));
}

bool TvlShellListView::IsFolder(const QModelIndex &index) const
{
    // An invalid index counts as no folder, without asking the model.
    return index.isValid() && m_model->isDir(index);
}

QString TvlShellListView::PathOf(const QModelIndex &index) const
{
    return m_model->filePath(index);
}

} // namespace wdorn
