/*
 * Wraps a form in a sub-window of the registered MDI area and keeps it maximised through the
 * area's activation signal. The constructor reads the host once, so SetMdiHost has to run before a
 * form is wrapped. The manager is a child object of its form, which is how MdiSubWindowOf finds it
 * again.
 */
#include "ui/vlmdichildmgr.h"

#include "platform/vlexception.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace wdorn {

namespace {
// Turns null by itself when the area is destroyed; forms wrapped after that take the branch
// without a host.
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
        // The sub-window goes with the form.
        connect(form, &QObject::destroyed, m_sub, [sub = m_sub] {
            // The form is still inside its destructor here, so the deletion is left to the event
            // loop.
            if (sub)
                sub->deleteLater();
        });
        // The area restores the child it leaves for another: restored, a child still covers the
        // area, and it is maximised again whenever it becomes the active one (also when the child
        // above it closes).
        if (!area->viewport()->size().isEmpty())
            m_sub->setGeometry(area->viewport()->rect());
        connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *active) {
            // A minimised child is left as it is.
            if (active && active == m_sub && !m_sub->isMaximized() && !m_sub->isMinimized())
                m_sub->showMaximized();
        });
        m_sub->showMaximized();
    } else {
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    }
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
    // Direct children only, so the manager of a form nested inside this one is not taken for its
    // own.
    const auto *mgr = form->findChild<TvlMdiChildMgr *>(QString(), Qt::FindDirectChildrenOnly);
    return mgr ? mgr->SubWindow() : nullptr;
}

QString FormClassName(const QWidget *form)
{
    if (!form)
        return {};
    QString name = QString::fromLatin1(form->metaObject()->className());
    // For "wdorn::TfrmX" p is 5 and the name is cut from 7, giving "TfrmX".
    const qsizetype p = name.lastIndexOf(QLatin1String("::"));
    return p < 0 ? name : name.mid(p + 2);
}

} // namespace wdorn
