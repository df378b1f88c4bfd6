#pragma once
// The logged-in operator and the operator tables.
//
// Operators are rows of Users, administrators rows of GuanLiYuan (among them the built-in
// "系统管理员"). One process-wide TLoginUser holds the operator logged in at the moment; while
// nobody is, the system counts as locked. Other TLoginUser objects are plain holders of one row.
// Names compare without case (the columns are NOCASE / citext); passwords exactly.
#include "app/vlappbase.h"
#include "app/vlcriticalsection.h"
#include "platform/vldatetime.h"

#include <QSqlRecord>
#include <QString>
#include <QStringList>

namespace wdorn {

class TDataSet;

class TLoginUser {
public:
    TLoginUser();
    TLoginUser(const TLoginUser &) = delete;
    TLoginUser &operator=(const TLoginUser &) = delete;

    void Reset();
    // strName, strPassword, Dept, UserGroup, isAdmin, bEncoded, OperatorId of the row, texts trimmed;
    // login time and logged-in flag unchanged. Missing columns read as empty / false.
    void LoadFromRecord(const QSqlRecord &record);
    void LoadFromDataSet(const TDataSet &dataSet);
    // The operator of that name: a GuanLiYuan row (as administrator, empty Dept, UserGroup and
    // OperatorId) wins over a Users row. An unknown name leaves every text empty and both flags false.
    void LoadByName(const QString &name);
    // Writes the fields into the current row of a data set in insert or edit state, texts trimmed.
    void SaveToDataSet(TDataSet &dataSet) const;
    // The login check: loads the name, then passes when the loaded name equals it without case and
    // the password matches the stored one. Sets the logged-in flag and the login time (server
    // time); a failure resets the record. Never raises for a wrong name or password. A row stored
    // in an older form is rewritten in the hashed form after a successful login. The password is
    // checked off the calling thread, whose event loop runs meanwhile (on the main thread); nobody
    // is logged in until it has passed.
    bool Login(const QString &name, const QString &password);
    // Whether the password matches the record's stored password.
    bool VerifyPassword(const QString &password) const;

    QString GetName() const;
    void SetName(const QString &name);
    QString GetDept() const;
    void SetDept(const QString &dept);
    QString GetOperatorId() const;
    void SetOperatorId(const QString &id);
    QString GetUserGroup() const;
    void SetUserGroup(const QString &group);
    QString GetPassword() const;          // the stored text
    void SetPassword(const QString &stored);
    bool IsEncoded() const;
    void SetEncoded(bool encoded);
    // Stores a new password in the hashed form (bEncoded true).
    void SetNewPassword(const QString &password);
    bool IsAdmin() const;
    void SetAdmin(bool admin);
    VlDateTime GetLoginTime() const;
    bool IsLoggedIn() const;

    // The operator text of reports: the OperatorId, else the name. Raises Exception
    // "系统已被锁定,请更换操作员." when nobody is logged in.
    QString GetReportOperator() const;
    // True when logged in; otherwise shows "系统已被锁定,请更换操作员." and answers false.
    bool EnsureLoggedIn() const;

    // Rights (rights of the operator's group; administrators hold every right).
    bool HasRight(const QString &right) const;
    // HasRight with the messages: locked, or "对不起，%s 没有 \"%s\" 的操作权限。".
    bool CheckRight(const QString &right, const QString &caption) const;

private:
    mutable TvlCriticalSection m_lock;
    QString m_strName;
    QString m_dept;
    QString m_operatorId;
    QString m_userGroup;
    bool m_isAdmin = false;
    QString m_strPassword;
    bool m_bEncoded = true;
    VlDateTime m_loginTime;
    bool m_loggedIn = false;
};

// The logged-in operator.
TLoginUser &LoginUser();

// Name of the built-in administrator.
inline const QString kBuiltInAdministrator = QStringLiteral("系统管理员");

// Re-creates missing operator tables (with their warnings), re-adds the built-in administrator when
// its row is missing, and appends the names of all operators, then of all administrators.
void ListOperatorNames(QStringList &names);
// Stores the new password in the hashed form for the named operator (GuanLiYuan when the name is
// an administrator's, else Users).
void ChangeOperatorPassword(const QString &name, const QString &password);
bool OperatorNameExists(const QString &name);
bool OperatorIdExists(const QString &operatorId);
// Removes the built-in administrator's row and inserts it again with the initial password.
void ResetBuiltInAdministrator();

// The initial password of the built-in administrator: an installation setting under the
// application settings key (HKLM), text value "AdminInitialPassword", held only in the hashed form.
inline const QString &kInitialPasswordKey = kAppSettingsKey;
inline const QString kInitialPasswordValue = QStringLiteral("AdminInitialPassword");
// The hash of the setting. A new installation gets the shipped initial password "abc", hashed with
// a salt of its own and written on first use; a value that is not in the hashed form is taken as a
// password, hashed and written back.
QString InitialAdminPasswordHash();
void SetInitialAdminPassword(const QString &password);
// The command line option "--set-admin-password": reads one line from standard input and makes it
// the initial password. Returns -1 when the arguments do not ask for it, else the exit code.
int HandleAdminPasswordOption(const QStringList &arguments);

} // namespace wdorn
