#pragma once
// The shell helpers that need windows: starting a program beside a form, the folder picker and the
// help window. Main thread only.
#include <QString>
#include <QStringList>

class QWidget;

namespace wdorn {

// Starts a program with an argument list (no shell), detached. Another program's window cannot be
// placed from here (Wayland), so the position beside the form and noActivate are requests the
// desktop may ignore; true when the process started.
bool LaunchBesideForm(QWidget *form, const QString &program, const QStringList &arguments, bool noActivate);

// The folder picker, opened on path when that folder exists. True with path set to the chosen
// folder; false (path unchanged) when cancelled.
bool BrowseForFolder(QWidget *owner, const QString &title, QString &path);

// Shows a topic "set.chm::/page.htm#anchor" of the program's own HTML help in the help window (one
// window, kept on top); links to outside pages open in the desktop browser. False, and nothing shown,
// when the topic names no page of the help.
bool ShowHtmlHelp(const QString &topic);

} // namespace wdorn
