/*
 * Shows a folder below its parent folders and reports the one the user picks.
 */
#include "admin/ui/vlshellcombobox.h"

#include <QDir>
#include <QStyle>

namespace wdorn {

TvlShellComboBox::TvlShellComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    // activated fires only for the user's choice, so SetPath() emits no folderChosen.
    connect(this, &QComboBox::activated, this, [this](int i) { emit folderChosen(itemData(i).toString()); });
}

void TvlShellComboBox::SetPath(const QString &folder)
{
    clear();
    QDir d(folder);
    QStringList chain{folder};
    // For /home/a, where each level exists, the entries become /, /home and /home/a, the last one
    // selected.
    while (d.cdUp())
        chain.prepend(d.absolutePath());
    for (const QString &p : chain)
        addItem(style()->standardIcon(QStyle::SP_DirIcon), QDir::toNativeSeparators(p), p);
    setCurrentIndex(count() - 1);
}

QString TvlShellComboBox::Path() const
{
    return currentData().toString();
}

} // namespace wdorn
