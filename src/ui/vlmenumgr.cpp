#include "ui/vlmenumgr.h"

#include "platform/vlexception.h"
#include "ui/dmimagelist.h"
#include "ui/frmdornmain.h"
#include "ui/mainmenutable.h"

#include <QAction>
#include <QMenu>

namespace wdorn {

namespace {

QMenu *checked(QMenu *menu)
{
    if (!menu)
        throw Exception(QStringLiteral("Please specify Menu of TvlMenuMgr"));
    return menu;
}

} // namespace

QAction *TvlMenuMgr::AssignItemToMenu(QMenu *menu, const QString &itemName)
{
    checked(menu);
    const MainMenuItem *m = FindMainMenuItem(itemName);
    if (!m || m->separator)
        return nullptr;
    QAction *a = menu->addAction(dmImageList().ImageListMenu16().icon(m->image), m->caption);
    a->setObjectName(m->name);
    const QString name = m->name;
    if (TfrmDornMain *main = TfrmDornMain::instance()) {
        if (const QAction *source = main->MenuAction(name)) {
            a->setShortcut(source->shortcut());
            a->setEnabled(source->isEnabled());
            a->setVisible(source->isVisible());
            a->setStatusTip(source->statusTip());
        }
    }
    QObject::connect(a, &QAction::triggered, a, [name] {
        if (TfrmDornMain *main = TfrmDornMain::instance())
            main->Dispatcher().post(name);
    });
    return a;
}

QAction *TvlMenuMgr::NewBottomLine(QMenu *menu)
{
    return checked(menu)->addSeparator();
}

QAction *TvlMenuMgr::AddMenuItemTitle(QMenu *menu, const QString &caption)
{
    QAction *a = checked(menu)->addAction(caption);
    a->setEnabled(false);
    a->setProperty("Tag", 1);
    QFont f = a->font();
    f.setBold(true);
    a->setFont(f);
    return a;
}

} // namespace wdorn
