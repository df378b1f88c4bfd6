// TvlStartGraph::ChooseFile, the part of the start-picture setting that needs a file dialog.
#include "db/startgraph.h"

#include <QFileDialog>

namespace wdorn {

bool TvlStartGraph::ChooseFile(QWidget *owner)
{
    m_fileName = ReadFileName();
    const QStringList filters = DialogFilters();
    QString selected = filters.first();
    const QString path = QFileDialog::getOpenFileName(owner, DialogTitle(), InitialFolder(),
                                                      filters.join(QStringLiteral(";;")), &selected);
    if (path.isEmpty())
        return false;
    StoreFileName(path);
    return true;
}

} // namespace wdorn
