/*
 * Maintains named groups of extensions and computes call statistics for one group at a time. The
 * first window edits the tables groupname and groupuser with SQL statements and then reopens its
 * data sets, since the grids are read-only. Confirm fills m_option, has DoFenZuTongJi compute the
 * result and opens a TfrmFenZuTongJi on it. The result views share one data set and hold a pointer
 * to the first window's option, so that window deletes them before it goes. Button actions run
 * through guarded, which turns exceptions into an error message.
 */
#include "reports/ui/frmfenzuchaxun.h"

#include "app/shellservices.h"

#include "app/traceinfo.h"
#include "app/ui/vldbgridehmgr.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "platform/vlexception.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "reports/ui/hdformparts.h"
#include "reports/ui/reportshow.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Anything but Ok, including a dismissed box, counts as a refusal.
bool confirm(const QString &text, const QString &caption = QStringLiteral("提示"))
{
    return MessageBoxes::instance()->show(MessageBoxes::Question, caption, text, MessageBoxes::Ok | MessageBoxes::Cancel,
                                          MessageBoxes::Cancel) == MessageBoxes::Ok;
}

void info(const QString &text)
{
    MessageBoxes::instance()->show(MessageBoxes::Information, QStringLiteral("提示"), text, MessageBoxes::Ok, MessageBoxes::Ok);
}

// The columns appear in the order of the given pairs of field and title. The grid cannot be
// edited; changes to the tables go through the button actions.
TDBGridEh *makeGrid(QWidget *owner, const char *name, TDataSource *source, const QList<std::pair<QString, QString>> &cols)
{
    auto *g = new TDBGridEh(owner);
    g->setObjectName(QLatin1String(name));
    g->SetDataSource(source);
    g->SetOptions(TDBGridEh::dgRowSelect);
    g->SetReadOnly(true);
    QList<TColumnEh> columns;
    for (const auto &[field, title] : cols) {
        TColumnEh c;
        c.FieldName = field;
        c.Title = title;
        columns.append(c);
    }
    g->SetColumns(columns);
    return g;
}

// Runs an action of a button; errors go to the operator.
template<typename F>
void guarded(F &&f)
{
    // These actions are called from Qt signal handlers, and an exception must not travel on
    // through Qt's event loop. Exceptions not derived from std::exception are not caught here.
    try {
        f();
    } catch (const std::exception &e) {
        showError(ExceptionMessage(e));
    }
}

} // namespace

// Sets up three data sets, the controls around them and the connections, and opens the data sets
// at the end, when the grids and handlers are ready to follow them.
TfrmFenZuChaXun::TfrmFenZuChaXun(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmFenZuChaXun"));
    setWindowTitle(QStringLiteral("自定义分组查询"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QDateTime now = dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime();

    m_groups = new TDataSet(this);
    m_groups->setObjectName(QStringLiteral("tbgroupname"));
    m_groups->SetTableName(QStringLiteral("groupname"));
    m_groups->SetIndexFieldNames(QStringLiteral("groupname"));
    m_members = new TDataSet(this);
    m_members->setObjectName(QStringLiteral("tbgroupuser"));
    // The member query takes the group name as a parameter, so it is opened through reopenMembers,
    // which binds the name first.
    m_members->SetSql(QStringLiteral("select * from groupuser where ") + GroupNameIs(QStringLiteral("groupname")));
    m_members->SetIndexFieldNames(QStringLiteral("id"));
    m_extensions = new TDataSet(this);
    m_extensions->setObjectName(QStringLiteral("tbjixiangpeizhi"));
    m_extensions->SetTableName(QStringLiteral("JiXiangPeiZhi"));
    m_extensions->SetIndexFieldNames(QStringLiteral("PhoneNum"));
    m_groupSource = new TDataSource(this, m_groups);
    m_memberSource = new TDataSource(this, m_members);
    m_extensionSource = new TDataSource(this, m_extensions);

    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    main->addLayout(top);
    auto *left = new QVBoxLayout;
    top->addLayout(left, 1);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("查询组名："), this));
    DBTextGroupName = new QLabel(this);
    DBTextGroupName->setObjectName(QStringLiteral("DBTextGroupName"));
    nameRow->addWidget(DBTextGroupName);
    nameRow->addStretch();
    left->addLayout(nameRow);
    auto *freeRow = new QHBoxLayout;
    CheckBoxMianFeiJuXiang = new QCheckBox(QStringLiteral("过滤自定义免费局向   "), this);
    CheckBoxMianFeiJuXiang->setObjectName(QStringLiteral("CheckBoxMianFeiJuXiang"));
    auto *freeButton = new QPushButton(QStringLiteral("..."), this);
    freeButton->setObjectName(QStringLiteral("btnFreeJuXiang"));
    freeButton->setToolTip(QStringLiteral("自定义免费局向设置"));
    freeButton->setFixedWidth(28);
    freeRow->addWidget(CheckBoxMianFeiJuXiang);
    freeRow->addWidget(freeButton);
    freeRow->addStretch();
    left->addLayout(freeRow);
    m_duration = new TDurationControls(this, left);
    m_period = new TPeriodControls(this, left, now);
    auto *buttons = new QVBoxLayout;
    auto *confirmButton = new QPushButton(QStringLiteral("确认查询"), this);
    confirmButton->setObjectName(QStringLiteral("BtnChaXun"));
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("BtnClose"));
    buttons->addWidget(confirmButton);
    buttons->addWidget(closeButton);
    buttons->addStretch();
    top->addLayout(buttons);

    // Builds one of the three columns of the window: header, tool bar, an optional extra widget
    // such as the search field, and the grid taking the remaining height. The names given to the
    // tool buttons are what the lookups further down rely on.
    auto panel = [&](const QString &header, TDBGridEh *grid, const QList<QPair<const char *, QString>> &tools,
                     QWidget *extra = nullptr) {
        auto *w = new QWidget(this);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new QLabel(header, w));
        auto *bar = new QToolBar(w);
        for (const auto &t : tools)
            AddToolButton(bar, QLatin1String(t.first), t.second);
        l->addWidget(bar);
        if (extra)
            l->addWidget(extra);
        l->addWidget(grid, 1);
        return w;
    };
    DBGridGroup = makeGrid(this, "DBGridGroup", m_groupSource, {{QStringLiteral("groupname"), QStringLiteral("组名")}});
    DBGridGroupUser = makeGrid(this, "DBGridGroupUser", m_memberSource,
                               {{QStringLiteral("PhoneNum"), QStringLiteral("电话号码")}, {QStringLiteral("UserName"), QStringLiteral("用户名称")}});
    DBGridPhoneUser = makeGrid(this, "DBGridPhoneUser", m_extensionSource,
                               {{QStringLiteral("PhoneNum"), QStringLiteral("电话号码")}, {QStringLiteral("UserName"), QStringLiteral("用户名称")}});
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setPlaceholderText(QStringLiteral("电话号码索引"));
    auto *split = new QSplitter(this);
    split->addWidget(panel(QStringLiteral("分组名"), DBGridGroup, {{"sbtnAddFenZu", QStringLiteral("分组")}, {"sbtnDelFenZu", QStringLiteral("分组")}}));
    split->addWidget(panel(QStringLiteral("分组用户"), DBGridGroupUser, {{"sbtnDelGroupUser", QStringLiteral("用户")}, {"sbtnClearUser", QStringLiteral("清空")}}));
    split->addWidget(panel(QStringLiteral("电话用户列表"), DBGridPhoneUser, {{"sbtnAddToGroupUser", QStringLiteral("<")}, {"sbtnAddAllUser", QStringLiteral("<<")}}, Edit1));
    main->addWidget(split, 1);

    const std::pair<const char *, std::function<void()>> actions[] = {
        {"sbtnAddFenZu", [this] { AddGroup(); }},         {"sbtnDelFenZu", [this] { DeleteGroup(); }},
        {"sbtnDelGroupUser", [this] { DeleteMember(); }}, {"sbtnClearUser", [this] { ClearMembers(); }},
        {"sbtnAddToGroupUser", [this] { AddMember(); }},  {"sbtnAddAllUser", [this] { AddAllMembers(); }}};
    // The function is captured by copy because the table of actions is a local that ends with the
    // constructor. Each name must match a button made by one of the panels above.
    for (const auto &[name, run] : actions)
        connect(findChild<QToolButton *>(QLatin1String(name)), &QToolButton::clicked, this, [run] { guarded(run); });
    // The two "分组" buttons tell add from delete by their pictures.
    for (const auto &[name, picture, hint] : {std::tuple{"sbtnAddFenZu", QStyle::SP_FileDialogNewFolder, QStringLiteral("增加新组")},
                                              std::tuple{"sbtnDelFenZu", QStyle::SP_TrashIcon, QStringLiteral("删除分组")}}) {
        auto *b = findChild<QToolButton *>(QLatin1String(name));
        b->setIcon(style()->standardIcon(picture));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setToolTip(hint);
    }
    findChild<QToolButton *>(QStringLiteral("sbtnAddToGroupUser"))->setToolTip(QStringLiteral("加入分组"));
    findChild<QToolButton *>(QStringLiteral("sbtnAddAllUser"))->setToolTip(QStringLiteral("加所有用户至该分组"));
    connect(DBGridPhoneUser, &TDBGridEh::cellDoubleClick, this, [this] { guarded([this] { AddMember(); }); });
    connect(confirmButton, &QPushButton::clicked, this, [this] { guarded([this] { Confirm(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(freeButton, &QPushButton::clicked, this, [this, freeButton] {
        ShowFreeJuXiangDialog(this, freeButton->mapToGlobal(QPoint(0, freeButton->height())));
    });
    // Moving to another group in the left grid refills the member list. The direct call at the end
    // of the constructor fills it for the first group without depending on this signal.
    connect(m_groups, &TDataSet::currentChanged, this, [this] { reopenMembers(); });
    // Jumps to the first match while typing: with extension 8001 in the list, typing 80 is enough
    // to reach a number beginning with 80. An emptied field leaves the selection where it is.
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            m_extensions->Locate(QStringLiteral("PhoneNum"), text, loPartialKey | loCaseInsensitive);
    });
    m_groups->Open();
    m_extensions->Open();
    reopenMembers();
    CreateTraceInfo(this);
}

TfrmFenZuChaXun::~TfrmFenZuChaXun()
{
    // The views read this window's option: they go with it, wherever they are shown.
    for (const QPointer<TfrmFenZuTongJi> &view : std::as_const(m_views))
        delete view.data();
    // The grids are children deleted later by the QWidget base, so they are cut off from their
    // sources while everything still exists.
    for (TDBGridEh *g : {DBGridGroup, DBGridGroupUser, DBGridPhoneUser})
        g->SetDataSource(nullptr);
    // This data set is shared rather than owned by the window. It is closed after the views are
    // gone, so no view loses its rows while still on screen.
    if (HdTongJiDataSet() && HdTongJiDataSet()->Active())
        HdTongJiDataSet()->Close();
}

// An empty string means that there is no current group, because the data set is closed or has no
// rows. The editing actions use that as their test.
QString TfrmFenZuChaXun::currentGroup() const
{
    if (!m_groups->Active() || m_groups->IsEmpty())
        return QString();
    return m_groups->FieldByName(QStringLiteral("groupname"))->AsString().trimmed();
}

// Brings the label and the member list in line with the current group. The query has to be closed
// and opened again for a new parameter to take effect, and the same step makes rows changed by
// direct statements visible.
void TfrmFenZuChaXun::reopenMembers()
{
    const QString group = currentGroup();
    DBTextGroupName->setText(group);
    m_members->Close();
    m_members->Params() = TvlSqlParams().add(QStringLiteral("groupname"), group);
    m_members->Open();
}

void TfrmFenZuChaXun::AddGroup()
{
    QInputDialog dlg(this);
    dlg.setObjectName(QStringLiteral("InputNewGroup"));
    dlg.setWindowTitle(QStringLiteral("增加新组"));
    dlg.setLabelText(QString());
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Trimmed once here: every other statement works with the trimmed name.
    const QString name = dlg.textValue().trimmed();
    // A name of blanks alone is dropped without a message, like a cancelled dialog.
    if (name.isEmpty())
        return;
    SqlFunc->ExecSql(QStringLiteral("insert into groupname (groupname) values (:g)"),
                     TvlSqlParams().add(QStringLiteral("g"), name));
    // The row was inserted past the data set, so it must be reopened to contain it. Locate then
    // makes the new group current, and the member list follows it.
    m_groups->Close();
    m_groups->Open();
    m_groups->Locate(QStringLiteral("groupname"), name, loCaseInsensitive);
    reopenMembers();
}

// Removes the members of a group with one statement. The count shown comes from the open member
// list, so callers pass the current group. As there are no steps in between, the progress stands
// at its end from the start: 12 of 12 for twelve members.
void TfrmFenZuChaXun::deleteMembers(const QString &group, const QString &progressText)
{
    const int count = m_members->RecordCount();
    TRunProgress progress(this);
    progress.Step(count, count, progressText);
    SqlFunc->ExecSql(QStringLiteral("delete from groupuser where ") + GroupNameIs(QStringLiteral("g")),
                     TvlSqlParams().add(QStringLiteral("g"), group));
}

void TfrmFenZuChaXun::DeleteGroup()
{
    const QString group = currentGroup();
    if (group.isEmpty() || !confirm(QStringLiteral("确定删除该用户组吗？")))
        return;
    {
        // Both deletes belong to one transaction, and commit is reached after the second has run,
        // so members and group name go together. The inner block ends the transaction before the
        // data sets are read again.
        SqlTransaction trans(*SqlFunc);
        deleteMembers(group, QStringLiteral("正在删除分组用户... "));
        SqlFunc->ExecSql(QStringLiteral("delete from groupname where ") + GroupNameIs(QStringLiteral("g")),
                         TvlSqlParams().add(QStringLiteral("g"), group));
        trans.commit();
    }
    m_groups->Close();
    m_groups->Open();
    reopenMembers();
}

// Copies the extension selected in the right grid into the current group. It serves both the
// button and a double click on a row.
void TfrmFenZuChaXun::AddMember()
{
    const QString group = currentGroup();
    if (group.isEmpty())
        return info(QStringLiteral("请先增加分组!"));
    if (IsDataSetEmpty(m_extensions))
        return;
    const QString phone = m_extensions->FieldByName(QStringLiteral("PhoneNum"))->AsString().trimmed();
    const QString user = m_extensions->FieldByName(QStringLiteral("UserName"))->AsString().trimmed();
    TvlSqlParams p;
    p.add(QStringLiteral("PhoneNum"), phone).add(QStringLiteral("groupname"), group);
    // The number is looked up within this group alone, so an extension can belong to several
    // groups but is not entered twice in the same one by this path.
    if (SqlFunc->GetScalarInt(QStringLiteral(" select count(PhoneNum) as cnt from groupuser  where PhoneNum=:PhoneNum  and ") +
                                  GroupNameIs(QStringLiteral("groupname")), p) > 0)
        return info(QStringLiteral("分组用户中已有该用户"));
    // The member row holds its own copy of the user name, as it stands at this moment.
    SqlFunc->ExecSql(QStringLiteral("insert into groupuser (groupname, PhoneNum, UserName) values (:g, :p, :u)"),
                     TvlSqlParams().add(QStringLiteral("g"), group).add(QStringLiteral("p"), phone).add(QStringLiteral("u"), user));
    reopenMembers();
}

// Replaces the membership rather than topping it up. A group that had 3 of 50 extensions ends with
// 50 rows, not 53, and members missing from JiXiangPeiZhi are gone afterwards.
void TfrmFenZuChaXun::AddAllMembers()
{
    const QString group = currentGroup();
    if (group.isEmpty())
        return info(QStringLiteral("请先增加分组!"));
    if (!confirm(QStringLiteral("确定将所有用户加入该组吗?")))
        return;
    // The group is empty between the delete and the insert; the transaction joins the two into one
    // change.
    SqlTransaction trans(*SqlFunc);
    SqlFunc->ExecSql(QStringLiteral("delete from groupuser where ") + GroupNameIs(QStringLiteral("g")),
                     TvlSqlParams().add(QStringLiteral("g"), group));
    // The database copies the rows itself, with the group name as a constant column. The rows are
    // inserted in order of number, while the member list is sorted by id.
    SqlFunc->ExecSql(QStringLiteral("insert into groupuser (groupname, PhoneNum, UserName) "
                                    "select :g, PhoneNum, UserName from JiXiangPeiZhi order by PhoneNum"),
                     TvlSqlParams().add(QStringLiteral("g"), group));
    trans.commit();
    reopenMembers();
}

void TfrmFenZuChaXun::DeleteMember()
{
    if (IsDataSetEmpty(m_members) || !confirm(QStringLiteral("确定删除该用户吗？"), QStringLiteral("警告")))
        return;
    // The row id singles out this one membership, so the same extension in other groups is not
    // affected.
    SqlFunc->ExecSql(QStringLiteral("delete from groupuser where id = :id"),
                     TvlSqlParams().add(QStringLiteral("id"), m_members->FieldByName(QStringLiteral("id"))->AsInteger()));
    reopenMembers();
}

// Empties the current group but keeps its name in the list, unlike DeleteGroup.
void TfrmFenZuChaXun::ClearMembers()
{
    if (IsDataSetEmpty(m_members) || !confirm(QStringLiteral("确定清空该组用户吗?")))
        return;
    deleteMembers(currentGroup(), QStringLiteral("正在删除分组用户... "));
    reopenMembers();
}

// Runs the statistics for the current group with the chosen period, duration and free-direction
// filter. The order matters: the view reads the option as soon as it is constructed, so the result
// and the description must be in place before that.
void TfrmFenZuChaXun::Confirm()
{
    TDHCXOption &o = m_option;
    m_period->Period(o.time1, o.time2);
    const TDurationCondition duration = m_duration->Condition();
    const bool freeFilter = CheckBoxMianFeiJuXiang->isChecked();
    // A false return is answered as a duration condition without a comparison; nothing has been
    // computed at that point.
    if (!BuildStatisticsFilter(o, duration, freeFilter))
        return ShowHint(m_duration->ComboBoxCmpDuration, QStringLiteral("请选择通话时长的比较符."));
    const QString group = currentGroup();
    {
        // The block ends the progress window before the result view is opened.
        TRunProgress progress(this);
        DoFenZuTongJi(o, m_tables, group, progress.Stepper());
    }
    o.Description = FenZuTongJiDescription(group, duration, freeFilter, o);
    // Earlier views stay open; all of them show the shared, latest result.
    m_view = new TfrmFenZuTongJi(this, &m_option);
    // The list holds guarded pointers: a view the operator has closed deletes itself and leaves a
    // null entry, which the destructor can pass to delete.
    m_views.append(m_view);
    // A maximised work window of the main window; a free window where there is none.
    if (!shellServices().SetAsMdiChild(m_view)) {
        m_view->setWindowFlag(Qt::Window);
        m_view->show();
    }
}

// Shows the statistics named by the option, which it does not own. Title and condition text are
// copied once here, so an earlier view keeps its own wording even after another run has changed
// the option and the rows in its grid.
TfrmFenZuTongJi::TfrmFenZuTongJi(QWidget *owner, TDHCXOption *option) : QWidget(owner), m_option(option)
{
    setObjectName(QStringLiteral("frmFenZuTongJi"));
    setWindowTitle(QStringLiteral("自定义分组名:") + option->GroupName);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *main = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    main->addWidget(bar);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("电话索引："), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    row->addWidget(Edit1);
    row->addStretch();
    main->addLayout(row);
    auto *split = new QSplitter(Qt::Vertical, this);
    DBGridEh1 = new TDBGridEh(split);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    // The source is shared by the open views, so what one of them opens appears in the others too.
    DBGridEh1->SetDataSource(HdTongJiDataSource());
    SetupTongJiGrid(DBGridEh1, 3);
    CXMemo = new QTextEdit(split);
    CXMemo->setObjectName(QStringLiteral("CXMemo"));
    CXMemo->setReadOnly(true);
    CXMemo->setPlainText(QStringLiteral("查询条件:\r\n\r\n") + option->Description);
    split->addWidget(DBGridEh1);
    split->addWidget(CXMemo);
    main->addWidget(split, 1);
    // Both report buttons go through this lambda, which ignores a click while there are no rows.
    // The click handlers hold it by copy, since the local one ends with the constructor.
    auto report = [this](bool sumList) {
        if (IsDataSetEmpty(HdTongJiDataSet()))
            return;
        guarded([&] {
            if (sumList)
                ShowHuaDanSumListReport(this, *m_option);
            else
                ShowHuaFeiListReport(this, *m_option);
        });
    };
    connect(AddToolButton(bar, QStringLiteral("ToolButton12"), QStringLiteral("统计列表")), &QToolButton::clicked, this,
            [report] { report(true); });
    connect(AddToolButton(bar, QStringLiteral("ToolButton6"), QStringLiteral("话费列表")), &QToolButton::clicked, this,
            [report] { report(false); });
    connect(AddToolButton(bar, QStringLiteral("ToolButton7"), QStringLiteral("关闭")), &QToolButton::clicked, this,
            &QWidget::close);
    // A new sort marking reads the computed table again in that order; the statistics are not
    // computed anew.
    connect(DBGridEh1, &TDBGridEh::sortMarkingChanged, this, [this] { guarded([this] { OpenHdTongJi(); }); });
    // The same search by leading digits as in the group window, but on the shared data set, so it
    // moves the current row for the other views as well.
    connect(Edit1, &QLineEdit::textChanged, this, [](const QString &text) {
        if (!text.isEmpty() && HdTongJiDataSet()->Active())
            HdTongJiDataSet()->Locate(QStringLiteral("PhoneNum"), text, loPartialKey);
    });
    CreateTraceInfo(this);
    // Not wrapped in guarded: an exception here leaves the constructor and is reported by the
    // guarded call around Confirm.
    OpenHdTongJi();
}

// Detaches this grid only. The shared data set stays open for other views and is closed by the
// group window.
TfrmFenZuTongJi::~TfrmFenZuTongJi()
{
    DBGridEh1->SetDataSource(nullptr);
}

// Stores the sort field in the shared option, where the reports find it too, and falls back to
// PhoneNum when no column is marked. The namespace prefix is needed because the method hides the
// free function of the same name.
void TfrmFenZuTongJi::OpenHdTongJi()
{
    m_option->SortField = GetGridSortFieldName(DBGridEh1, QStringLiteral("PhoneNum"));
    wdorn::OpenHdTongJi(m_option->TmpTableName, m_option->SortField);
}

} // namespace wdorn
