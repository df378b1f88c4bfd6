/*
 * Binds the Users table to a data set whose AfterOpen hook dresses the columns, and keeps one
 * shared instance. UserDataSet creates it on demand, while SetUserDataSet swaps in another and
 * settles who has to delete the old one.
 */
#include "admin/userdataset.h"

#include <QPointer>

namespace wdorn {

namespace {

// The pointer clears itself when the object is destroyed elsewhere, so the next UserDataSet call
// makes a new one.
QPointer<TUserDataSet> g_users;
bool g_usersOwned = false;

struct ColumnDress {
    const char *field;
    const char *label;
    int width;
};

} // namespace

TUserDataSet::TUserDataSet(QObject *parent) : QObject(parent)
{
    m_set = new TDataSet(this);
    m_set->setObjectName(QStringLiteral("tbuser"));
    m_set->SetSql(QStringLiteral("select * from Users"));
    m_set->SetUpdateTableName(QStringLiteral("Users"));
    m_set->SetKeyFieldName(QStringLiteral("Id"));
    m_set->SetIndexFieldNames(QStringLiteral("Id"));
    m_source = new TDataSource(this, m_set);
    m_source->setObjectName(QStringLiteral("dsuser"));

    m_set->AfterOpen = [](TDataSet &d) {
        static const ColumnDress dress[] = {
            {"strName", "操作员", 20},   {"Dept", "部门", 20},          {"OperatorId", "工号", 20},
            {"UserGroup", "分组权限", 20}, {"isAdmin", "系统管理员", 10},
        };
        for (const ColumnDress &c : dress) {
            // A field absent from the result is skipped, not treated as an error.
            if (TField *f = d.FindField(QString::fromLatin1(c.field))) {
                f->SetDisplayLabel(QString::fromUtf8(c.label));
                f->SetDisplayWidth(c.width);
            }
        }
        if (TField *f = d.FindField(QStringLiteral("isAdmin")))
            f->SetDisplayKind(TField::dkBoolean);
        for (const char *hidden : {"Id", "strPassword", "bEncoded"}) {
            if (TField *f = d.FindField(QString::fromLatin1(hidden)))
                f->SetVisible(false);
        }
        d.NotifyDressingChanged();
    };
}

TUserDataSet *UserDataSet()
{
    if (!g_users) {
        g_users = new TUserDataSet();
        g_usersOwned = true;
    }
    return g_users;
}

void SetUserDataSet(TUserDataSet *instance)
{
    // Deletes only an instance made here; handing in the current one keeps it alive and passes its
    // ownership to the caller.
    if (g_users && g_usersOwned && g_users != instance)
        delete g_users.data();
    g_users = instance;
    g_usersOwned = false;
}

} // namespace wdorn
