#pragma once
// Common utilities: path texts, text encodings, deleting files and folders, starting programs,
// opening documents, time-limited calls into another thread and system information.
#include "platform/vlexception.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace wdorn {

class EvlFailedFileOperation : public Exception {
public:
    using Exception::Exception;
};

// Never raised here: deletion on Linux has no progress window that could be cancelled.
class EvlAbortFileOperation : public Exception {
public:
    using Exception::Exception;
};

// Appends c unless text already ends with it (an empty text becomes c); returns text.
QString &IncludeTrailingChar(QString &text, QChar c);
// Removes the last character when it is c; returns text.
QString &ExcludeTrailingChar(QString &text, QChar c);
// Appends '\' to a zero-terminated buffer of capacity characters when the text is shorter than
// capacity - 1 and does not end with '\' (an empty text gets one too).
void AppendBackslashW(char16_t *buffer, int capacity);

// The program file's name without folder and without everything from its first '.' on.
QString GetExeBaseName();
QString GetExeBaseName(const QString &programFile);

// Every character except 0-9, A-Z and a-z escaped: codes from 256 as "%u" and four lower-case hex
// digits, the others as '%' and two ("中" -> "%u4e2d", " " -> "%20", "-" -> "%2d").
QString UrlEscape(const QString &text);
// "1,023.00  B", "1.00 KB", "1.50 MB", ... "TB": two decimals, ',' grouping, '.' decimal point.
QString ByteSizeText(quint64 bytes);

// Deletes a folder with everything in it. Nothing for an empty path or a missing folder. The folder
// (resolved, links included) must lie inside confineTo, and is never the root or the home folder;
// a refused or failed deletion raises EvlFailedFileOperation "failed to delete directory: %s .".
// Symbolic links inside the folder are removed, not followed.
void ShellDeleteFolder(const QString &folder, const QString &confineTo);
// Deletes one file; nothing for an empty path or a missing file. A failure raises
// EvlFailedFileOperation "failed to delete file: %s .".
void ShellDeleteFile(const QString &file);

// Starts a program with an argument list (no shell) in the program's folder, detached. Linux has no
// elevation: it starts with the user's rights. True when it started.
bool RunElevated(const QString &program, const QStringList &arguments);
// Opens a file, folder or address with the desktop's handler.
bool ShellOpen(const QString &target);

// Runs call on receiver's thread and waits for it at most timeoutMs. True when it ran in time; on a
// time-out the call is dropped if it has not begun (false). Direct when receiver lives in this thread.
// The call must carry copies of its data.
bool SendMessageWithTimeout(QObject *receiver, std::function<void()> call, int timeoutMs);

// The machine's host name; empty when it cannot be read.
QString GetComputerNameText();
// The machine's address, dotted (PickLocalIpAddress); empty when it has none.
QString GetLocalIpAddress();
// The first IPv4 address that is not a loopback one, from the host name's addresses, then the
// interfaces'; else the host name's first IPv4 address; empty when there is none.
QString PickLocalIpAddress(const QList<QHostAddress> &hostAddresses, const QList<QHostAddress> &interfaceAddresses);

// What the running system offers. Linux is no Windows version: every Windows-version test is false,
// so no "Windows 6 and later" branch is taken by accident.
class TvlOsVersion {
public:
    TvlOsVersion();
    bool Success() const { return m_success; }
    bool IsVistaOrLater() const { return false; }
    bool IsXpOrEarlier() const { return false; }
    bool HasUac() const { return false; }
    QString ProductName() const { return m_productName; }
    QString KernelVersion() const { return m_kernelVersion; }

private:
    bool m_success = false;
    QString m_productName;
    QString m_kernelVersion;
};

// A help topic "set.chm::/page.htm#anchor" names the help set, page and anchor of the program's own
// compiled-in HTML help.
struct TvlHelpTopic {
    QString helpSet;  // "dorn"
    QString page;     // "dorn.htm"
    QString anchor;   // "ChaXunHuaDan"
};
bool ParseHelpTopic(const QString &topic, TvlHelpTopic &result);
// The resource path of the topic's page (":/help/<set>/<page>"); empty when the page is not there.
QString HelpPageResource(const TvlHelpTopic &topic);

} // namespace wdorn
