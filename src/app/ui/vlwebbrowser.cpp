/*
 * Sets up the help control once and relays sourceChanged as TitleChange, with the title read from
 * the loaded document.
 */
#include "app/ui/vlwebbrowser.h"

namespace wdorn {

TvlWebBrowser::TvlWebBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("vlWebBrowser"));
    setOpenExternalLinks(true);
    connect(this, &QTextBrowser::sourceChanged, this, [this] { emit TitleChange(Title()); });
}

} // namespace wdorn
