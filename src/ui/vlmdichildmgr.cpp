#include "ui/vlmdichildmgr.h"

#include "platform/vlexception.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace wdorn {

namespace {
QPointer<QMdiArea> g_host;
}

void SetMdiHost(QMdiArea *area)
{
    g_host = area;
}

QMdiArea *MdiHost()
{
    return g_host;
}

TvlMdiChildMgr::TvlMdiChildMgr(QWidget *form) : QObject(form), m_form(form)
{
    setObjectName(QStringLiteral("TvlMdiChildMgr"));
    if (QMdiArea *area = g_host) {
        m_sub = area->addSubWindow(form, Qt::SubWindow | Qt::FramelessWindowHint);
        m_sub->setAttribute(Qt::WA_DeleteOnClose);
        m_sub->setWindowTitle(form->windowTitle());
        m_sub->installEventFilter(this);
        // The sub-window goes with the form.
        connect(form, &QObject::destroyed, m_sub, [sub = m_sub] {
            if (sub)
                sub->deleteLater();
        });
        m_sub->showMaximized();
    } else {
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    }
}

bool TvlMdiChildMgr::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sub && event->type() == QEvent::WindowActivate && !m_sub->isMaximized())
        m_sub->showMaximized();
    return QObject::eventFilter(watched, event);
}

TvlMdiChildMgr *SetAsMDIChildForm(QWidget *form)
{
    if (!form)
        throw Exception(QStringLiteral("form parameter can not be null in SetAsMDIChildForm( TForm *form ) "));
    auto *mgr = new (std::nothrow) TvlMdiChildMgr(form);
    if (!mgr)
        throw Exception(QStringLiteral("Failed to create object of TvlMdiChildMgr"));
    return mgr;
}

QMdiSubWindow *MdiSubWindowOf(const QWidget *form)
{
    if (!form)
        return nullptr;
    const auto *mgr = form->findChild<TvlMdiChildMgr *>(QString(), Qt::FindDirectChildrenOnly);
    return mgr ? mgr->SubWindow() : nullptr;
}

QString FormClassName(const QWidget *form)
{
    if (!form)
        return {};
    QString name = QString::fromLatin1(form->metaObject()->className());
    const qsizetype p = name.lastIndexOf(QLatin1String("::"));
    return p < 0 ? name : name.mid(p + 2);
}

} // namespace wdorn
