#pragma once
// The browser control of the help window: the program's own HTML pages (compiled-in resources) are
// shown in place, links to outside pages open in the desktop browser. TitleChange reports the title
// of every page it loads, also of a page reached through a clicked link.
#include <QTextBrowser>

namespace wdorn {

class TvlWebBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TvlWebBrowser(QWidget *parent = nullptr);

    // The page's title, "" while it has none.
    QString Title() const { return documentTitle(); }

signals:
    void TitleChange(const QString &title);
};

} // namespace wdorn
