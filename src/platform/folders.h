#pragma once
// The program's folders. The program folder ("beside the program") is $WDORN_HOME when set, else
// ~/.local/share/wdorn; the per-user data folder is <XDG data home>/VlQORVMgr with ControlResData.
// Both are created on first use.
#include <QString>

namespace wdorn::folders {

QString programFolder();                       // no trailing separator
QString programPath(const QString &relative);  // relative may use "\" separators
QString userDataFolder();                      // .../VlQORVMgr
QString userConfigFolder();                    // <user config>/wdorn
QString programFilePath();                     // the running executable ("program file")
// A program file's name without folder and without everything from its first '.' on.
QString exeBaseName(const QString &programFile);
QString programBaseName();                     // exeBaseName(programFilePath())

// Files and folders the program creates from now on are readable by their owner only (the
// database, settings, journals and captures hold call data and account codes).
void RestrictNewFilesToOwner();
// The umask the user started the program with (before the restriction above): the documents an
// operator saves for others, such as report exports, follow it.
int UserUmask();

// Finds a file in dir whose name matches name without case; empty when there is none.
QString findFileNoCase(const QString &dir, const QString &name);

} // namespace wdorn::folders
