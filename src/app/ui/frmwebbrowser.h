#pragma once
// The help window: one browser control filling the window; its caption is "help document " until
// the page has a title, then the title of the page shown.
#include <QWidget>

class QUrl;

namespace wdorn {

class TvlWebBrowser;

class TfrmWebBrowser : public QWidget {
    Q_OBJECT
public:
    TfrmWebBrowser(QWidget *owner, const QUrl &address);

    void Navigate(const QUrl &address);
    TvlWebBrowser *Browser() const { return vlWebBrowser; }

private:
    void vlWebBrowserTitleChange(const QString &title);

    TvlWebBrowser *vlWebBrowser;
};

} // namespace wdorn
