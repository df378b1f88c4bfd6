#pragma once
// The application object's abstract base: identifier, start-up and single-instance locks, folders,
// run options, edition code and title, and the application-wide actions (exception box, restoring the
// window when a second start asks for it, web site and support mail).
#include "app/vlexefileinfo.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <bitset>
#include <exception>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace wdorn {

// The application's own settings key in HKLM (titles, web site, support mail), and the text value
// of the run options an installation selects besides option 0.
inline const QString kAppSettingsKey = QStringLiteral("SoftWare\\VelmoraSoft\\Wdorn");
inline const QString kRunOptionsKey = kAppSettingsKey;
inline const QString kRunOptionsValue = QStringLiteral("RunOptions");

class SettingsStore;

// Base of the application object; only a virtual destructor.
class TvlVclRes {
public:
    virtual ~TvlVclRes() = default;
};

class TvlApp : public TvlVclRes {
public:
    static constexpr int kMinRunOpt = 0;
    static constexpr int kMaxRunOpt = 13;
    using TvlAppRunOpts = std::bitset<kMaxRunOpt + 1>;

    TvlApp();
    ~TvlApp() override;
    TvlApp(const TvlApp &) = delete;
    TvlApp &operator=(const TvlApp &) = delete;

    // Identifier and locks.
    QString GetAppId() const;
    void SetAppId(const QString &id);
    virtual QString GetStartupLockName() const = 0;

    // Step 1 of the start-up: waits without time-out for the start-up lock (held until the event loop
    // starts, so a second start waits while the first shows its login). Released by
    // ReleaseStartupLock; a second release does nothing. Raises Exception (naming the lock file)
    // when the lock file cannot be made.
    void WaitStartupLock();
    void ReleaseStartupLock();
    bool HoldsStartupLock() const;

    // True when another instance runs: it has then been asked to show itself. False when this is the
    // first instance, which from now on answers show requests of later starts. windowClass names the
    // main window class (kept for the caller's record: the request goes to the running instance's
    // main window). With sameProgramOnly, a running instance counts only when its program file is
    // the same path as ours (compared without case). Raises Exception (naming the lock file) when the
    // lock file cannot be made, which is not taken for another instance.
    bool CheckSingleInstance(const QString &windowClass, bool sameProgramOnly = false);
    void ReleaseSingleInstance();

    // Run options 0..13; any thread. Values outside that range: HasRunOpt false, AddRunOpt and
    // RemoveRunOpt ignore them.
    bool HasRunOpt(int opt) const;
    void AddRunOpt(int opt);
    void RemoveRunOpt(int opt);
    TvlAppRunOpts RunOpts() const;

    int EditionCode() const;
    void SetEditionCode(int code);

    // Title of the running edition: codes 1, 2, 4, ... 1024; any other code gives "". The texts are
    // settings (HKLM SoftWare\VelmoraSoft\Wdorn, values Title1, Title2, ...); code 2, the stand-alone
    // call-billing edition, has a built-in default.
    QString GetTitle() const;
    static QString TitleValueName(int code);
    QString GetWebSite() const;
    QString GetSupportMail() const;
    bool OpenWebSite() const;
    bool SendSupportMail() const;

    // Version texts of the program file.
    QString GetFileVersion() const;   // "%d.%d.%d.%d"
    QString GetShortVersion() const;  // "%d.%d.%d"
    QString GetExeCreationTime() const;  // "%d-%02d-%02d %02d:%02d:%02d"
    const TvlExeFileInfo &ExeFileInfo() const;  // loaded from the program file on first use

    // The run-as-administrator offer never applies on Linux: the program is never elevated.
    bool NeedsRunAsAdmin() const;
    bool OfferRunAsAdmin();
    QString GetRunAsAdminPrompt() const;

    // The application's exception handler: a top-most warning box captioned "Prompt".
    void ShowAppException(const QString &message) const;
    void ShowAppException(const std::exception &e) const;
    void HandleException(const std::exception &e) const { ShowAppException(e); }

    // A show-window request (wParam 1, lParam 0, what a second start sends) restores and raises the
    // main window through the installed handler; anything else is ignored. Returns true when acted.
    bool HandleShowWindow(int wParam, qint64 lParam);
    using ShowWindowHandler = std::function<void()>;
    void SetShowWindowHandler(ShowWindowHandler handler);

    // Folders (created with their parents on first use; a folder that cannot be made is absent).
    QString GetUserDataFolder() const;      // <XDG data>/VlQORVMgr
    QString GetControlResFolder() const;    // .../VlQORVMgr/ControlResData
    QString GetMyDocumentsFolder() const;
    SettingsStore &Registry() const;        // root HKLM
    // Finds the folders again on next use (each start uses the folders its environment names).
    void ReloadFolders();

protected:
    virtual void InitAppId() = 0;
    virtual void InitFolders() = 0;
    void SetFolders(const QString &userData, const QString &controlRes, const QString &myDocuments);
    void EnsureFolders() const;
    void ClearRunOpts();

private:
    QString lockPath(const QString &name) const;
    QString localServerName() const;

    mutable QMutex m_runOptLock;
    TvlAppRunOpts m_runOpts;
    int m_editionCode = 0;
    QString m_appId;

    mutable QMutex m_folderLock;
    mutable bool m_foldersReady = false;
    QString m_userDataFolder;
    QString m_controlResFolder;
    QString m_myDocumentsFolder;

    std::unique_ptr<QLockFile> m_startupLock;
    bool m_startupLocked = false;
    std::unique_ptr<QLockFile> m_singleInstanceLock;
    QLocalServer *m_server = nullptr;
    ShowWindowHandler m_showHandler;
    mutable TvlExeFileInfo m_exeInfo;
};

// The one application object (set by its constructor, cleared by its destructor).
extern TvlApp *vlApp;
// The application object's documents folder; the user's documents folder without one.
QString MyDocumentsFolder();

// Full path of the running program file.
QString GetExeFileName();
// True when a modal window is shown.
bool IsAnyFormModal();
// COM set-up has no counterpart here: both do nothing.
void InitComForThread();
void InitComSecurity();

// The program's own date and time formats (never the machine's). SetAppLocaleFormats sets date
// "yyyy-MM-dd", time "HH:mm:ss", separators '-' and ':'.
struct AppFormats {
    QChar dateSeparator = u'-';
    QString shortDateFormat = QStringLiteral("yyyy-MM-dd");
    QChar timeSeparator = u':';
    QString shortTimeFormat = QStringLiteral("HH:mm:ss");
    QString longTimeFormat = QStringLiteral("HH:mm:ss");
};
void SetAppLocaleFormats();
AppFormats GetAppFormats();
// Date-time as text in the program's formats: short date, a blank and the long time.
QString AppDateTimeToText(const QDateTime &dt);

} // namespace wdorn
