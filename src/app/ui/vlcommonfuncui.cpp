/*
 * Opens things outside the calling form: a detached program, the system folder dialog and one help
 * window reused between calls. A help topic is parsed into page and anchor, mapped to a
 * compiled-in resource and only then shown, so a bad topic leaves an open help window as it was.
 * Each helper reports failure or cancelling by returning false.
 */
#include "app/ui/vlcommonfuncui.h"

#include "app/ui/frmwebbrowser.h"
#include "app/vlcommonfunc.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWidget>

namespace wdorn {

bool LaunchBesideForm(QWidget *form, const QString &program, const QStringList &arguments, bool noActivate)
{
    Q_UNUSED(form);
    Q_UNUSED(noActivate);
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

bool BrowseForFolder(QWidget *owner, const QString &title, QString &path)
{
    const QString start = !path.isEmpty() && QFileInfo(path).isDir() ? path : QDir::homePath();
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start);
    if (chosen.isEmpty())
        return false;
    path = QDir::toNativeSeparators(chosen);
    return true;
}

bool ShowHtmlHelp(const QString &topic)
{
    TvlHelpTopic parsed;
    if (!ParseHelpTopic(topic, parsed))
        return false;
    const QString resource = HelpPageResource(parsed);
    if (resource.isEmpty())
        return false;

    QUrl url(QStringLiteral("qrc") + resource);
    if (!parsed.anchor.isEmpty())
        url.setFragment(parsed.anchor);
    // QPointer turns null when the window deletes itself on close, so the next call builds a new
    // one instead of using a dangling pointer.
    static QPointer<TfrmWebBrowser> window;
    if (!window) {
        window = new TfrmWebBrowser(nullptr, url);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowFlag(Qt::WindowStaysOnTopHint);
    } else {
        window->Navigate(url);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace wdorn
