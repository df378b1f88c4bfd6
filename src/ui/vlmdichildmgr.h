#pragma once
// Turns a work window into a maximised, frameless MDI child of the main window and tells the main
// window whenever the active child changes, so that it can switch its menu and tool bar. Main
// thread only.
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace wdorn {

// The main window's MDI area (null when there is none; the form then stays a maximised window).
void SetMdiHost(QMdiArea *area);
QMdiArea *MdiHost();

// The manager attached to a form: keeps it maximised; owned by the form.
class TvlMdiChildMgr : public QObject {
    Q_OBJECT
public:
    explicit TvlMdiChildMgr(QWidget *form);
    QWidget *Form() const { return m_form; }
    QMdiSubWindow *SubWindow() const { return m_sub; }

private:
    QPointer<QWidget> m_form;
    QPointer<QMdiSubWindow> m_sub;
};

// Raises "form parameter can not be null in SetAsMDIChildForm( TForm *form ) " for null and
// "Failed to create object of TvlMdiChildMgr" when the manager cannot be made.
TvlMdiChildMgr *SetAsMDIChildForm(QWidget *form);
// The sub-window of a form made an MDI child (null otherwise).
QMdiSubWindow *MdiSubWindowOf(const QWidget *form);
// The class name of a form without namespace ("TfrmHuaDanLiuShui").
QString FormClassName(const QWidget *form);

} // namespace wdorn
