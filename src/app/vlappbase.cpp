/*
 * Carries a program start from its locks to the running application and serves application-wide
 * data afterwards. A start waits for the start-up lock; CheckSingleInstance then either takes the
 * instance lock and opens a local socket server, or sends a show request to the holder's server,
 * where it ends in HandleShowWindow. Folders are filled in lazily through the derived class, and
 * titles and contact data are read from the settings store on each call. Separate mutexes guard
 * the run options, the folder set-up together with the program file data, and the date formats.
 */
#include "app/vlappbase.h"

#include "app/vlexefileinfo.h"
#include "app/vllanguage.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

namespace wdorn {

namespace {

// The receiver waits for a full line and compares it with its line end, so the newline is part of
// the request.
const QByteArray kShowRequest = QByteArrayLiteral("show\n");

QMutex g_formatLock;
AppFormats g_formats;

// A lock file that could not be made (not held by anyone): what failed and where.
[[noreturn]] void throwLockError(const QLockFile &lock, const QString &path)
{
    const QString reason = lock.error() == QLockFile::PermissionError
        ? QStringLiteral("没有写入权限")
        : QStringLiteral("无法创建文件");
    throw Exception(QStringLiteral("不能在程序文件夹中创建锁文件 %1 (%2)。\n程序文件夹必须存在并且可以写入。")
                        .arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

// Set by the one application object while it lives; code below the start-up layer sees only this.
TvlApp *vlApp = nullptr;

TvlApp::TvlApp()
{
    vlApp = this;
}

TvlApp::~TvlApp()
{
    ReleaseSingleInstance();
    ReleaseStartupLock();
    // Cleared only while it still points here, so destroying one object does not unhook another
    // constructed after it.
    if (vlApp == this)
        vlApp = nullptr;
}

QString TvlApp::GetAppId() const
{
    return m_appId;
}

void TvlApp::SetAppId(const QString &id)
{
    if (m_appId != id)
        m_appId = id;
}

// Lock files live in the program folder, so each installation (and each user) has its own.
QString TvlApp::lockPath(const QString &name) const
{
    return folders::programFolder() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

QString TvlApp::localServerName() const
{
    // The folder enters the name as 16 hex digits, so installations in different folders get
    // different sockets and a long path does not lengthen the name. Both sides of a show request
    // derive the name here.
    const QByteArray folderHash =
        QCryptographicHash::hash(folders::programFolder().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("wdorn-") + m_appId + QLatin1Char('-') + QString::fromLatin1(folderHash);
}

void TvlApp::WaitStartupLock()
{
    // Without this test a second call would replace the held lock object, whose destructor
    // unlocks, and let another waiting start through.
    if (m_startupLocked)
        return;
    // Made for the program folder of this start.
    m_startupLock = std::make_unique<QLockFile>(lockPath(GetStartupLockName()));
    // Held for as long as a login may take: only a dead holder makes the lock stale.
    m_startupLock->setStaleLockTime(0);
    // lock() keeps waiting while a live process holds the file, so false means the file could not
    // be made, not that it is taken.
    m_startupLocked = m_startupLock->lock();
    if (!m_startupLocked)
        throwLockError(*m_startupLock, lockPath(GetStartupLockName()));
}

void TvlApp::ReleaseStartupLock()
{
    if (m_startupLock && m_startupLocked)
        m_startupLock->unlock();
    m_startupLocked = false;
}

bool TvlApp::HoldsStartupLock() const
{
    return m_startupLocked;
}

bool TvlApp::CheckSingleInstance(const QString &windowClass, bool sameProgramOnly)
{
    Q_UNUSED(windowClass);
    if (m_server)
        return false;  // already the running instance
    if (!m_singleInstanceLock) {
        // The application id names both this lock file and the socket, so it must be set before
        // the first check and stay the same until ReleaseSingleInstance; the lock object is not
        // rebuilt when the id changes.
        m_singleInstanceLock = std::make_unique<QLockFile>(lockPath(m_appId));
        m_singleInstanceLock->setStaleLockTime(0);
    }
    if (m_singleInstanceLock->tryLock(0)) {
        m_server = new QLocalServer();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        const QString name = localServerName();
        QLocalServer::removeServer(name);  // a socket left by a crashed instance; we hold the lock
        // A failed listen is only logged: this process still holds the lock and runs on, but later
        // starts cannot reach it and end without its window being shown.
        if (!m_server->listen(name))
            qWarning("Single-instance server not started: %s", qPrintable(m_server->errorString()));
        // The handlers capture this, but they hang on the server and on sockets that are its
        // children, so deleting the server in ReleaseSingleInstance ends them too.
        QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this] {
            while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    while (socket->canReadLine()) {
                        if (socket->readLine(64) == kShowRequest)
                            HandleShowWindow(1, 0);
                    }
                    // The loop has used up the full lines, so what remains is an unfinished one. A
                    // request is 5 bytes long; a peer with more than 64 bytes pending is cut off
                    // before its data piles up.
                    if (socket->bytesAvailable() > 64)
                        socket->abort();
                });
            }
        });
        return false;
    }

    // LockFailedError means that somebody holds the lock; other errors mean that the file could
    // not be made, and must not pass for a running instance.
    if (m_singleInstanceLock->error() != QLockFile::LockFailedError)
        throwLockError(*m_singleInstanceLock, lockPath(m_appId));
    // Another instance holds the lock.
    if (sameProgramOnly) {
        qint64 pid = 0;
        QString host, app;
        // Without the holder's process id its program cannot be compared, so it does not count as
        // another instance. A start that gets false from this block runs on without the lock and
        // without a server.
        if (!m_singleInstanceLock->getLockInfo(&pid, &host, &app))
            return false;
        // On Linux this link leads to the program file of the process. When it cannot be read, the
        // target is empty and does not match our path.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe.compare(GetExeFileName(), Qt::CaseInsensitive) != 0)
            return false;
    }
    // Ask it to show itself; a holder that does not answer ends this start silently all the same.
    QLocalSocket socket;
    // The waits add up to 5 seconds at most: 2 to connect, 2 to write and 1 to disconnect.
    socket.connectToServer(localServerName());
    if (socket.waitForConnected(2000)) {
        socket.write(kShowRequest);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }
    return true;
}

void TvlApp::ReleaseSingleInstance()
{
    // A server exists only in the process that took the lock. It is closed before the unlock,
    // because a start that got the lock earlier could listen under the same name and lose its
    // socket file to our close.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
        if (m_singleInstanceLock)
            m_singleInstanceLock->unlock();
    }
    m_singleInstanceLock.reset();
}

bool TvlApp::HasRunOpt(int opt) const
{
    // Tested before the cast to size_t: -1 would become a huge index, and std::bitset throws for
    // positions beyond its 14 bits.
    if (opt < kMinRunOpt || opt > kMaxRunOpt)
        return false;
    QMutexLocker lock(&m_runOptLock);
    return m_runOpts.test(size_t(opt));
}

void TvlApp::AddRunOpt(int opt)
{
    if (opt < kMinRunOpt || opt > kMaxRunOpt)
        return;
    QMutexLocker lock(&m_runOptLock);
    m_runOpts.set(size_t(opt));
}

void TvlApp::RemoveRunOpt(int opt)
{
    if (opt < kMinRunOpt || opt > kMaxRunOpt)
        return;
    QMutexLocker lock(&m_runOptLock);
    m_runOpts.reset(size_t(opt));
}

TvlApp::TvlAppRunOpts TvlApp::RunOpts() const
{
    QMutexLocker lock(&m_runOptLock);
    return m_runOpts;
}

void TvlApp::ClearRunOpts()
{
    QMutexLocker lock(&m_runOptLock);
    m_runOpts.reset();
}

int TvlApp::EditionCode() const
{
    return m_editionCode;
}

void TvlApp::SetEditionCode(int code)
{
    m_editionCode = code;
}

QString TvlApp::TitleValueName(int code)
{
    return QStringLiteral("Title%1").arg(code);
}

QString TvlApp::GetTitle() const
{
    const int code = m_editionCode;
    // A power of two shares no bit with its predecessor: 8 & 7 is 0 and passes, while 6 & 5 is 4
    // and gives no title.
    if (code <= 0 || code > 1024 || (code & (code - 1)) != 0)
        return {};
    QString def;
    if (code == 2)
        def = QCoreApplication::translate("TvlApp", "电话计费管理系统");
    // An unreadable settings store costs only the custom title; the built-in default, or an empty
    // text, is used instead.
    try {
        return Registry().readString(kAppSettingsKey, TitleValueName(code), def);
    } catch (const SettingsError &) {
        return def;
    }
}

QString TvlApp::GetWebSite() const
{
    try {
        return Registry().readString(kAppSettingsKey, QStringLiteral("WebSite"), QString()).trimmed();
    } catch (const SettingsError &) {
        return {};
    }
}

QString TvlApp::GetSupportMail() const
{
    try {
        return Registry().readString(kAppSettingsKey, QStringLiteral("SupportMail"), QString()).trimmed();
    } catch (const SettingsError &) {
        return {};
    }
}

bool TvlApp::OpenWebSite() const
{
    const QString site = GetWebSite();
    if (site.isEmpty())
        return false;
    // fromUserInput turns a bare host name into an http address, but an absolute file path into a
    // file URL, which the scheme test then refuses.
    QUrl url = QUrl::fromUserInput(site);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return false;
    return QDesktopServices::openUrl(url);
}

bool TvlApp::SendSupportMail() const
{
    const QString mail = GetSupportMail();
    if (mail.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + mail));
}

const TvlExeFileInfo &TvlApp::ExeFileInfo() const
{
    QMutexLocker lock(&m_folderLock);
    m_exeInfo.Load(GetExeFileName());
    return m_exeInfo;
}

QString TvlApp::GetFileVersion() const
{
    const TvlExeFileInfo &info = ExeFileInfo();
    return QString::asprintf("%d.%d.%d.%d", info.GetMajor(), info.GetMinor(), info.GetRelease(), info.GetBuild());
}

QString TvlApp::GetShortVersion() const
{
    const TvlExeFileInfo &info = ExeFileInfo();
    return QString::asprintf("%d.%d.%d", info.GetMajor(), info.GetMinor(), info.GetRelease());
}

QString TvlApp::GetExeCreationTime() const
{
    return ExeFileInfo().GetCreationTimeText();
}

bool TvlApp::NeedsRunAsAdmin() const
{
    // There is no user account control to satisfy: the program keeps its data in its own program
    // and per-user folders and never asks for elevation.
    return false;
}

bool TvlApp::OfferRunAsAdmin()
{
    // Nothing to offer on this system; nothing is written and nothing is restarted.
    return false;
}

QString TvlApp::GetRunAsAdminPrompt() const
{
    if (GetCurrentLocale().LCID == 2052)
        return QStringLiteral("在启用了UAC(用户帐户控制)的Windows中，")
            + QStringLiteral("该程序需要您的许可将其设置为\"以管理员身份运行此程序\",")
            + QStringLiteral("避免不能写数据到应用程序的安装目录。\n\n ") + QStringLiteral("是否设置该选项？");
    return QStringLiteral("On Windows with enabled UAC(User account control), ")
        + QStringLiteral("this program requests your permission to set it to \"Run as an administrator\",")
        + QStringLiteral("avoiding can not write data to application's directory. ")
        + QStringLiteral("\n\nDo you allow to set it?");
}

void TvlApp::ShowAppException(const QString &message) const
{
    // With no message box object the text goes to the log, so the message is not lost.
    if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("Prompt"), message, MessageBoxes::Ok, MessageBoxes::Ok);
    else
        qWarning("Prompt: %s", qPrintable(message));
}

void TvlApp::ShowAppException(const std::exception &e) const
{
    ShowAppException(QString::fromUtf8(e.what()));
}

bool TvlApp::HandleShowWindow(int wParam, qint64 lParam)
{
    if (wParam != 1 || lParam != 0)
        return false;
    // A valid request counts as handled, and returns true, even while no handler is installed.
    if (m_showHandler)
        m_showHandler();
    return true;
}

void TvlApp::SetShowWindowHandler(ShowWindowHandler handler)
{
    m_showHandler = std::move(handler);
}

void TvlApp::SetFolders(const QString &userData, const QString &controlRes, const QString &myDocuments)
{
    m_userDataFolder = userData;
    m_controlResFolder = controlRes;
    m_myDocumentsFolder = myDocuments;
}

void TvlApp::ReloadFolders()
{
    // Only the flag is dropped; the old paths stay in place until the next getter runs
    // InitFolders.
    QMutexLocker lock(&m_folderLock);
    m_foldersReady = false;
}

// Folders are found on first use, so that a test can point them at a temporary place first.
void TvlApp::EnsureFolders() const
{
    QMutexLocker lock(&m_folderLock);
    if (m_foldersReady)
        return;
    // Runs with m_folderLock held, and QMutex is not recursive: an InitFolders that called a
    // folder getter, ReloadFolders or ExeFileInfo on this object would deadlock. It hands its
    // result to SetFolders, which takes no lock. The cast is needed because the getters are const.
    const_cast<TvlApp *>(this)->InitFolders();
    // Set last, so that when InitFolders throws, the next getter tries again.
    m_foldersReady = true;
}

QString TvlApp::GetUserDataFolder() const
{
    EnsureFolders();
    return m_userDataFolder;
}

QString TvlApp::GetControlResFolder() const
{
    EnsureFolders();
    return m_controlResFolder;
}

QString TvlApp::GetMyDocumentsFolder() const
{
    EnsureFolders();
    return m_myDocumentsFolder;
}

QString MyDocumentsFolder()
{
    return vlApp ? vlApp->GetMyDocumentsFolder() : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

SettingsStore &TvlApp::Registry() const
{
    return SettingsStore::hklm();
}

QString GetExeFileName()
{
    return folders::programFilePath();
}

bool IsAnyFormModal()
{
    // modalWindow is asked only when the application object is a GUI one; without any, or with a
    // console one, the answer is false.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::modalWindow();
}

void InitComForThread() {}
void InitComSecurity() {}

void SetAppLocaleFormats()
{
    QMutexLocker lock(&g_formatLock);
    g_formats = AppFormats();
}

AppFormats GetAppFormats()
{
    QMutexLocker lock(&g_formatLock);
    return g_formats;
}

QString AppDateTimeToText(const QDateTime &dt)
{
    // One copy serves both parts, so a SetAppLocaleFormats on another thread cannot mix two sets
    // of formats in one text.
    const AppFormats f = GetAppFormats();
    return dt.toString(f.shortDateFormat + QLatin1Char(' ') + f.longTimeFormat);
}

} // namespace wdorn
