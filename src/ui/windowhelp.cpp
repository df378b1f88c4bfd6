#include "ui/windowhelp.h"

#include "app/ui/vlcommonfuncui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>

namespace wdorn {

namespace {

const QString kProgramHelp = QStringLiteral("help.chm::/index.htm");

// The form a widget belongs to: its window, or the work window inside an MDI frame.
QWidget *formOf(QWidget *w)
{
    while (w && !w->isWindow() && !qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        w = w->parentWidget();
    return w;
}

bool isForm(QWidget *w)
{
    return w->isWindow() || qobject_cast<QMdiSubWindow *>(w->parentWidget());
}

// The form's own help button: a visible, enabled button named ...Help or captioned "帮助".
QAbstractButton *helpButton(QWidget *form)
{
    QAbstractButton *captioned = nullptr;
    for (QAbstractButton *b : form->findChildren<QAbstractButton *>()) {
        if (formOf(b) != form || !b->isVisibleTo(form) || !b->isEnabled())
            continue;
        const QString name = b->objectName();
        if (name.compare(QLatin1String("btnHelp"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("tbnHelp"), Qt::CaseInsensitive) == 0)
            return b;
        if (!captioned && QString(b->text()).remove(QLatin1Char('&')).trimmed() == QStringLiteral("帮助"))
            captioned = b;
    }
    return captioned;
}

class HelpKey : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_F1
            || static_cast<QKeyEvent *>(event)->modifiers() != Qt::NoModifier)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        ShowHelpFor(w);
        return true;
    }
};

HelpKey *g_helpKey = nullptr;

} // namespace

bool ShowHelpFor(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        const QString topic = w->property("helpTopic").toString();
        if (!topic.isEmpty())
            return ShowHtmlHelp(topic);
        if (!isForm(w))
            continue;
        if (QAbstractButton *b = helpButton(w)) {
            b->click();
            return true;
        }
    }
    return ShowHtmlHelp(kProgramHelp);
}

void InstallHelpKey()
{
    if (g_helpKey || !qApp)
        return;
    g_helpKey = new HelpKey;
    qApp->installEventFilter(g_helpKey);
}

void RemoveHelpKey()
{
    delete g_helpKey;
    g_helpKey = nullptr;
}

} // namespace wdorn
