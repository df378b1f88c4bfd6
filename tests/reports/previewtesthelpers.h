#pragma once
// Helpers of the window tests that preview reports: the preview window of the next report run with
// a body once its pages are prepared (then closed), and the folder of screenshots for docs/.
#include "reports/ui/pfrmpreview.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace reporttest {

// The visible windows: top-level ones and the work windows of any MDI area among them.
inline QList<QWidget *> shownWindows()
{
    QList<QWidget *> list;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        list << w;
        for (QMdiArea *area : w->findChildren<QMdiArea *>())
            for (QMdiSubWindow *s : area->subWindowList())
                if (s->widget())
                    list << s->widget();
    }
    return list;
}

// Runs body on the first preview that shows its prepared pages, then closes that preview (again
// until it goes); a later preview is left alone.
inline void onPreview(const std::function<void(wdorn::Tpfrmpreview *)> &body)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    auto seen = std::make_shared<QPointer<wdorn::Tpfrmpreview>>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [timer, body, seen, done] {
        if (!*done)
            for (QWidget *w : shownWindows())
                if (auto *p = qobject_cast<wdorn::Tpfrmpreview *>(w);
                    p && p->report() && p->report()->isPrepared() && !p->report()->isBusy()) {
                    *done = true;
                    *seen = p;
                    body(p);
                    break;
                }
        if (*seen) {
            (*seen)->close();
        } else if (*done) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Screenshots go to WDORN_SCREENSHOT_DIR (the docs folder when refreshing them), else beside the test.
inline QString docsFile(const QString &name)
{
    QString dir = qEnvironmentVariable("WDORN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

} // namespace reporttest
