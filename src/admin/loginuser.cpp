/*
 * Keeps one operator's row in memory under a lock, decides logins and rights from it, and looks
 * after the operator tables and the stored initial password. A login runs from LoadByName through
 * LoadFromRecord into the fields, then to the password check, and only then sets the logged-in
 * flag that GetReportOperator, EnsureLoggedIn and CheckRight ask for. The free functions work on
 * the tables through SqlFunc and leave records already loaded as they are. A name in both tables
 * is taken as the GuanLiYuan one, so checking and changing a password reach the same row.
 */
#include "admin/loginuser.h"

#include "admin/passwordhash.h"
#include "admin/usergroup.h"
#include "db/backgroundrun.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QLoggingCategory>
#include <QSqlField>
#include <QTextStream>
#include <cstdio>
#include <mutex>

namespace wdorn {

namespace {

Q_LOGGING_CATEGORY(lcLogin, "wdorn.admin.login")

const QString kLockedReportText = QStringLiteral("系统已被锁定,请更换操作员.");
// Differs from the text above only in its last character, a full-width stop. CheckRight shows this
// one; GetReportOperator and EnsureLoggedIn use the other.
const QString kLockedRightText = QStringLiteral("系统已被锁定,请更换操作员。");

// The initial password of a new installation; stored only as a hash with the installation's own
// salt, written at first use.
const QString kShippedInitialPassword = QStringLiteral("abc");

QString textOf(const QSqlRecord &record, const char *name)
{
    const int i = record.indexOf(QLatin1String(name));
    return i < 0 ? QString() : record.value(i).toString().trimmed();
}

// A missing column and a NULL both give def, which the calls in LoadFromRecord leave at false.
bool flagOf(const QSqlRecord &record, const char *name, bool def = false)
{
    const int i = record.indexOf(QLatin1String(name));
    if (i < 0 || record.isNull(i))
        return def;
    return record.value(i).toBool();
}

TvlSqlParams nameParam(const QString &name)
{
    TvlSqlParams p;
    p.add(QStringLiteral("strName"), name.trimmed());
    return p;
}

// This lookup, not the isAdmin flag, tells which table a name belongs to. The name is trimmed by
// nameParam.
bool isAdministratorName(const QString &name)
{
    return SqlFunc->GetScalarInt(QStringLiteral(" select count(*) from GuanLiYuan where strName = :strName "),
                                 nameParam(name)) > 0;
}

VlDateTime serverTime()
{
    return dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();
}

// Needs dmConnect, which ListOperatorNames checks first. The message follows the re-creation, so
// it is not shown when RecreateTable raises.
void recreateWithWarning(const QString &table, const QString &text)
{
    if (dmConnect->TableExists(table))
        return;
    dmConnect->RecreateTable(table);
    showInfo(text);
}

} // namespace

TLoginUser::TLoginUser() = default;

// Back to the state of a new object, including the login time and flag that LoadFromRecord leaves
// alone. Login uses it so that a failed check leaves no name or stored password behind.
void TLoginUser::Reset()
{
    TvlCsGuard g(m_lock);
    m_strName.clear();
    m_dept.clear();
    m_operatorId.clear();
    m_userGroup.clear();
    m_isAdmin = false;
    m_strPassword.clear();
    m_bEncoded = true;
    m_loginTime = VlDateTime();
    m_loggedIn = false;
}

void TLoginUser::LoadFromRecord(const QSqlRecord &record)
{
    TvlCsGuard g(m_lock);
    m_strName = textOf(record, "strName");
    m_strPassword = textOf(record, "strPassword");
    m_dept = textOf(record, "Dept");
    m_userGroup = textOf(record, "UserGroup");
    m_isAdmin = flagOf(record, "isAdmin");
    m_bEncoded = flagOf(record, "bEncoded");
    m_operatorId = textOf(record, "OperatorId");
}

void TLoginUser::LoadFromDataSet(const TDataSet &dataSet)
{
    LoadFromRecord(dataSet.CurrentRecord());
}

void TLoginUser::LoadByName(const QString &name)
{
    const TvlSqlParams p = nameParam(name);
    QSqlRecord row;
    if (isAdministratorName(name)) {
        // Here isAdmin is the constant 1: standing in this table makes an administrator, while a
        // Users row brings its own value.
        QSqlQuery q = SqlFunc->OpenQuery(
            QStringLiteral(" select strName, strPassword, bEncoded, 1 as isAdmin, '' as Dept, '' as UserGroup, "
                           "'' as OperatorId from GuanLiYuan where strName = :strName "),
            p);
        if (q.next())
            row = q.record();
    } else {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select * from Users where strName = :strName "), p);
        // Without a row the record stays empty, and loading it clears the fields; Login takes that
        // as an unknown name.
        if (q.next())
            row = q.record();
    }
    // Column names may come back in lower case (PostgreSQL); QSqlRecord::indexOf ignores case.
    LoadFromRecord(row);
}

// The login time and flag are not written. The two booleans go out as 1 or 0, which flagOf reads
// back. Nothing is posted here.
void TLoginUser::SaveToDataSet(TDataSet &dataSet) const
{
    TvlCsGuard g(m_lock);
    dataSet.FieldByName(QStringLiteral("strName"))->SetValue(m_strName.trimmed());
    dataSet.FieldByName(QStringLiteral("Dept"))->SetValue(m_dept.trimmed());
    dataSet.FieldByName(QStringLiteral("strPassword"))->SetValue(m_strPassword.trimmed());
    dataSet.FieldByName(QStringLiteral("UserGroup"))->SetValue(m_userGroup.trimmed());
    dataSet.FieldByName(QStringLiteral("isAdmin"))->SetValue(m_isAdmin ? 1 : 0);
    dataSet.FieldByName(QStringLiteral("bEncoded"))->SetValue(m_bEncoded ? 1 : 0);
    dataSet.FieldByName(QStringLiteral("OperatorId"))->SetValue(m_operatorId.trimmed());
}

// The lock is held only to copy out the stored password and later to set the flag, not during the
// check: otherwise GetName and the other accessors would wait for the whole key derivation.
// Meanwhile the record is loaded but not logged in.
bool TLoginUser::Login(const QString &name, const QString &password)
{
    LoadByName(name);
    bool named = false;
    QString stored;
    bool encoded = false;
    {
        TvlCsGuard g(m_lock);
        // Without the test for empty, an unknown name and a blank typed name would compare equal.
        named = !m_strName.isEmpty() && m_strName.compare(name.trimmed(), Qt::CaseInsensitive) == 0;
        stored = m_strPassword;
        encoded = m_bEncoded;
        m_loggedIn = false;  // nobody until the check has passed
    }
    // The key derivation takes most of a second: it runs off the calling thread, whose event loop
    // keeps the windows answering meanwhile.
    bool ok = false;
    QString rehashed;
    // The lambda writes the locals by reference, so this counts on RunInBackground returning only
    // after it has ended. The wdorn:: is needed because the member VerifyPassword hides the free
    // function.
    db::RunInBackground([&] {
        ok = named && wdorn::VerifyPassword(password, stored, encoded);
        if (ok && PasswordNeedsRehash(stored))
            rehashed = HashPassword(password);
    });
    if (!ok) {
        Reset();
        return false;
    }
    {
        TvlCsGuard g(m_lock);
        m_loggedIn = true;
        m_loginTime = serverTime();
    }
    if (!rehashed.isEmpty()) {
        // The login stands even when the row cannot be rewritten now; the next login tries again.
        try {
            TvlSqlParams p;
            p.add(QStringLiteral("strPassword"), rehashed);
            p.add(QStringLiteral("bEncoded"), 1);
            p.add(QStringLiteral("strName"), GetName());
            // IsAdmin alone does not settle the table, since a Users row can carry the flag too.
            const QString table = IsAdmin() && isAdministratorName(GetName()) ? QStringLiteral("GuanLiYuan")
                                                                            : QStringLiteral("Users");
            SqlFunc->ExecSql(QStringLiteral(" update %1 set strPassword = :strPassword, bEncoded = :bEncoded "
                                            "where strName = :strName ").arg(table),
                             p);
            // Locked only after the update, so that the record changes once the database has taken
            // the new hash and otherwise still matches its row.
            TvlCsGuard g(m_lock);
            m_strPassword = rehashed;
            m_bEncoded = true;
        } catch (const std::exception &e) {
            qCWarning(lcLogin) << "could not store the password of" << GetName() << "in the hashed form:" << e.what();
        }
    }
    return true;
}

// Checks copies, so the lock is free during the derivation. Unlike Login, it runs on the calling
// thread and loads nothing.
bool TLoginUser::VerifyPassword(const QString &password) const
{
    QString stored;
    bool encoded;
    {
        TvlCsGuard g(m_lock);
        stored = m_strPassword;
        encoded = m_bEncoded;
    }
    return wdorn::VerifyPassword(password, stored, encoded);
}

// Each accessor locks for itself, so two calls in a row can straddle a reload by another thread.
// The setters keep texts as given; name, Dept and group are trimmed when read, OperatorId is not.
QString TLoginUser::GetName() const { TvlCsGuard g(m_lock); return m_strName.trimmed(); }
void TLoginUser::SetName(const QString &name) { TvlCsGuard g(m_lock); m_strName = name; }
QString TLoginUser::GetDept() const { TvlCsGuard g(m_lock); return m_dept.trimmed(); }
void TLoginUser::SetDept(const QString &dept) { TvlCsGuard g(m_lock); m_dept = dept; }
QString TLoginUser::GetOperatorId() const { TvlCsGuard g(m_lock); return m_operatorId; }
void TLoginUser::SetOperatorId(const QString &id) { TvlCsGuard g(m_lock); m_operatorId = id; }
QString TLoginUser::GetUserGroup() const { TvlCsGuard g(m_lock); return m_userGroup.trimmed(); }
void TLoginUser::SetUserGroup(const QString &group) { TvlCsGuard g(m_lock); m_userGroup = group; }
QString TLoginUser::GetPassword() const { TvlCsGuard g(m_lock); return m_strPassword; }
void TLoginUser::SetPassword(const QString &stored) { TvlCsGuard g(m_lock); m_strPassword = stored; }
bool TLoginUser::IsEncoded() const { TvlCsGuard g(m_lock); return m_bEncoded; }
void TLoginUser::SetEncoded(bool encoded) { TvlCsGuard g(m_lock); m_bEncoded = encoded; }
bool TLoginUser::IsAdmin() const { TvlCsGuard g(m_lock); return m_isAdmin; }
void TLoginUser::SetAdmin(bool admin) { TvlCsGuard g(m_lock); m_isAdmin = admin; }
VlDateTime TLoginUser::GetLoginTime() const { TvlCsGuard g(m_lock); return m_loginTime; }
bool TLoginUser::IsLoggedIn() const { TvlCsGuard g(m_lock); return m_loggedIn; }

// Changes only this record; SaveToDataSet carries it on to a row. Hashing comes before the lock
// because it is slow.
void TLoginUser::SetNewPassword(const QString &password)
{
    const QString stored = HashPassword(password);
    TvlCsGuard g(m_lock);
    m_strPassword = stored;
    m_bEncoded = true;
}

// Flag, id and name are read under one lock, so they belong together. An id of blanks counts as
// none: with id "  " and name "op1" the result is "op1".
QString TLoginUser::GetReportOperator() const
{
    TvlCsGuard g(m_lock);
    if (!m_loggedIn)
        throw Exception(kLockedReportText);
    const QString id = m_operatorId.trimmed();
    return id.isEmpty() ? m_strName.trimmed() : id;
}

bool TLoginUser::EnsureLoggedIn() const
{
    if (IsLoggedIn())
        return true;
    showInfo(kLockedReportText);
    return false;
}

// Does not look at the logged-in flag; CheckRight does that first. The group is copied out so that
// GetGroupRight runs without the lock. No group means no rights.
bool TLoginUser::HasRight(const QString &right) const
{
    QString group;
    {
        TvlCsGuard g(m_lock);
        if (m_isAdmin)
            return true;
        group = m_userGroup.trimmed();
    }
    if (group.isEmpty())
        return false;
    return GetGroupRight(group, right);
}

// The order decides the message: the locked text when nobody is logged in, the refusal with name
// and caption only for an operator lacking the right.
bool TLoginUser::CheckRight(const QString &right, const QString &caption) const
{
    if (!IsLoggedIn()) {
        showInfo(kLockedRightText);
        return false;
    }
    if (HasRight(right))
        return true;
    showError(QStringLiteral("对不起，%1 没有 \"%2\" 的操作权限。").arg(GetName(), CaptionBeforeParen(caption)));
    return false;
}

TLoginUser &LoginUser()
{
    static TLoginUser user;
    return user;
}

// The order matters: the tables must exist before they are read, and the built-in administrator is
// put back before the second query so that its name is listed.
void ListOperatorNames(QStringList &names)
{
    if (!dmConnect)
        throw Exception(QStringLiteral("The connection module does not exist."));
    recreateWithWarning(QStringLiteral("GuanLiYuan"),
                        QStringLiteral("没有找到管理员表，可能已被非法删除，系统已经重建该表。\r\n\r\n")
                            + QStringLiteral("通过系统验证后，应该修改系统管理员的口令。"));
    recreateWithWarning(QStringLiteral("Users"),
                        QStringLiteral("没有找到操作员表，可能已被非法删除，系统已经重建该表！\r\n\r\n")
                            + QStringLiteral("通过系统验证后，需要重新建立操作员及权限。"));
    recreateWithWarning(QStringLiteral("CaoZuoQuanXian"),
                        QStringLiteral("操作权限表不存在，可能已经被非法删除，系统已经重建该表。\r\n\r\n")
                            + QStringLiteral("需要重新设置操作员权限。"));
    SqlFunc->FillStrings(QStringLiteral(" select * from users order by Id "), QStringLiteral("strName"), names);
    if (!isAdministratorName(kBuiltInAdministrator))
        ResetBuiltInAdministrator();
    SqlFunc->FillStrings(QStringLiteral(" select * from GuanLiYuan order by Id "), QStringLiteral("strName"), names);
}

// A TLoginUser already loaded keeps the old stored password until it is loaded again. A name in
// neither table goes to Users, where the update matches no row.
void ChangeOperatorPassword(const QString &name, const QString &password)
{
    const QString table = isAdministratorName(name) ? QStringLiteral("GuanLiYuan") : QStringLiteral("Users");
    TvlSqlParams p;
    p.add(QStringLiteral("strPassword"), HashPassword(password));
    p.add(QStringLiteral("bEncoded"), 1);
    p.add(QStringLiteral("strName"), name.trimmed());
    SqlFunc->ExecSql(
        QStringLiteral(" update %1 set strPassword = :strPassword, bEncoded = :bEncoded where strName = :strName ")
            .arg(table),
        p);
}

bool OperatorNameExists(const QString &name)
{
    if (name.trimmed().isEmpty())
        return false;
    if (isAdministratorName(name))
        return true;
    return SqlFunc->GetScalarInt(QStringLiteral(" select count(*) from Users where strName = :strName "),
                                 nameParam(name)) > 0;
}

// Asks Users alone, as administrators have no OperatorId (LoadByName gives them an empty one).
bool OperatorIdExists(const QString &operatorId)
{
    const QString id = operatorId.trimmed();
    if (id.isEmpty())
        return false;
    TvlSqlParams p;
    p.add(QStringLiteral("OperatorId"), id);
    return SqlFunc->GetScalarInt(QStringLiteral(" select count(*) from Users where OperatorId = :OperatorId "), p) > 0;
}

// Delete and insert share one transaction, so an error between them does not lose the row. The
// hash is fetched beforehand, which keeps the key derivation and the settings write out of this
// transaction. A delete that finds nothing is normal when ListOperatorNames calls.
void ResetBuiltInAdministrator()
{
    const QString hash = InitialAdminPasswordHash();
    TvlSqlParams p;
    p.add(QStringLiteral("strName"), kBuiltInAdministrator);
    TvlSqlParams ins = p;
    ins.add(QStringLiteral("strPassword"), hash);
    ins.add(QStringLiteral("bEncoded"), 1);
    SqlTransaction t(*SqlFunc);
    SqlFunc->ExecSql(QStringLiteral(" delete from GuanLiYuan where strName = :strName "), p);
    SqlFunc->ExecSql(QStringLiteral(" insert into GuanLiYuan (strName, strPassword, bEncoded) "
                                    "values (:strName, :strPassword, :bEncoded) "),
                     ins);
    t.commit();
    qCInfo(lcLogin) << "built-in administrator added with the initial password";
}

// HashPassword draws a new salt each time, so the result is written back; later calls then return
// the same text without deriving again.
QString InitialAdminPasswordHash()
{
    SettingsStore &hklm = SettingsStore::hklm();
    const QString value = hklm.readString(kInitialPasswordKey, kInitialPasswordValue, QString());
    if (value.isEmpty()) {
        const QString hash = HashPassword(kShippedInitialPassword);
        hklm.writeString(kInitialPasswordKey, kInitialPasswordValue, hash);
        return hash;
    }
    if (IsHashedPassword(value))
        return value;
    // Written by hand as a password: keep it only as a hash from now on.
    const QString hash = HashPassword(value.trimmed());
    hklm.writeString(kInitialPasswordKey, kInitialPasswordValue, hash);
    return hash;
}

// Leaves the administrator's present row alone; ResetBuiltInAdministrator picks the setting up
// when it next runs.
void SetInitialAdminPassword(const QString &password)
{
    SettingsStore::hklm().writeString(kInitialPasswordKey, kInitialPasswordValue, HashPassword(password.trimmed()));
}

// Prompt and outcome go to standard error, so nothing is written to standard output. A failed
// write gives exit code 1, success 0.
int HandleAdminPasswordOption(const QStringList &arguments)
{
    if (!arguments.contains(QStringLiteral("--set-admin-password")))
        return -1;
    QTextStream in(stdin);
    QTextStream err(stderr);
    err << "New initial password of the built-in administrator: " << Qt::flush;
    const QString password = in.readLine().trimmed();
    try {
        SetInitialAdminPassword(password);
    } catch (const std::exception &e) {
        err << "The setting could not be written: " << e.what() << Qt::endl;
        return 1;
    }
    err << "Saved. It applies whenever the built-in administrator is added again." << Qt::endl;
    return 0;
}

} // namespace wdorn
