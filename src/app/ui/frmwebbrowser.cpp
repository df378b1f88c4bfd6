/*
 * Shows a help page in a window of its own and keeps the caption in step with the page title.
 */
#include "app/ui/frmwebbrowser.h"

#include "app/ui/vlwebbrowser.h"

#include <QUrl>
#include <QVBoxLayout>

namespace wdorn {

namespace {
const QString kUntitled = QStringLiteral("help document ");
}

TfrmWebBrowser::TfrmWebBrowser(QWidget *owner, const QUrl &address) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmWebBrowser"));
    setWindowTitle(kUntitled);
    vlWebBrowser = new TvlWebBrowser(this);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(vlWebBrowser);
    connect(vlWebBrowser, &TvlWebBrowser::TitleChange, this, &TfrmWebBrowser::vlWebBrowserTitleChange);
    resize(800, 600);
    // Comes last: the title signal is already connected, so a title reported by the first page
    // reaches the caption.
    Navigate(address);
}

void TfrmWebBrowser::Navigate(const QUrl &address)
{
    vlWebBrowser->setSource(address);
}

void TfrmWebBrowser::vlWebBrowserTitleChange(const QString &title)
{
    setWindowTitle(title.isEmpty() ? kUntitled : title);
}

} // namespace wdorn
