/*
 * Fills the record list on a worker thread, shows it in a read-only multi-select grid and removes
 * the picked rows from the call tables. Query() turns the inputs into a condition and openList()
 * builds and opens a temporary table from it. DeleteSelected() either reads the condition again or
 * maps grid bookmarks to list keys, deletes, and then queries afresh. A change signalled by an
 * input closes the list, since a whole-list delete takes its condition from those same inputs.
 * m_running spans queries, deletes and closing, and turns away a second start in the meantime.
 */
#include "reports/ui/frmhuadanguanli.h"

#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcontrolsfunc.h"
#include "billing/callrecordfields.h"
#include "billing/dmodulesets.h"
#include "billing/vljfclasses.h"
#include "db/backgroundrun.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"
#include "platform/vlexception.h"
#include "reports/ui/hdformparts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScopedValueRollback>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>

namespace wdorn {

namespace {
// Shows a hint with a single OK button. Callers write return void(info(...)), which drops the
// result and leaves the method in one statement.
int info(const QString &text)
{
    return MessageBoxes::instance()->show(MessageBoxes::Information, QStringLiteral("提示"), text, MessageBoxes::Ok,
                                          MessageBoxes::Ok);
}

// The list keys of the rows in ranges, in selection order, from the list's bookmarks.
QList<qint64> listKeysOf(const QVector<TBookmark> &bookmarks, const QList<QPair<int, int>> &ranges)
{
    // Ranges are inclusive at both ends, so {2, 4} and {7, 7} reserve 3 + 1 = 4 keys and yield
    // rows 2, 3, 4 and 7. A range that runs past the last bookmark is cut there, so the result can
    // be shorter than the reserve.
    QList<qint64> keys;
    qsizetype count = 0;
    for (const auto &r : ranges)
        count += r.second - r.first + 1;
    keys.reserve(count);
    for (const auto &r : ranges)
        for (int row = r.first; row <= r.second && row < bookmarks.size(); ++row)
            keys.append(bookmarks.at(row).toLongLong());
    return keys;
}
} // namespace

TfrmHuaDanGuanLi::TfrmHuaDanGuanLi(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmHuaDanGuanLi"));
    setWindowTitle(QStringLiteral("话单管理"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The day comes from the database server when a connection object exists, else from the local
    // clock; the pickers then span that day from 00:00:00 to 23:59:59.
    const QDate today = (dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime()).date();
    auto *main = new QVBoxLayout(this);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    main->addWidget(ToolBar1);
    auto *row = new QHBoxLayout;
    main->addLayout(row);
    row->addWidget(new QLabel(QStringLiteral("查询字段"), this));
    ComboBoxField = new QComboBox(this);
    ComboBoxField->setObjectName(QStringLiteral("ComboBoxField"));
    ComboBoxField->addItem(QStringLiteral("主叫号码"), QStringLiteral("PhoneNum"));
    ComboBoxField->addItem(QStringLiteral("用户名称"), QStringLiteral("UserName"));
    row->addWidget(ComboBoxField);
    row->addWidget(new QLabel(QStringLiteral("="), this));
    row->addWidget(new QLabel(QStringLiteral("比较值"), this));
    ComboBoxValue = new QComboBox(this);
    ComboBoxValue->setObjectName(QStringLiteral("ComboBoxValue"));
    ComboBoxValue->setEditable(true);
    ComboBoxValue->setMinimumWidth(120);
    row->addWidget(ComboBoxValue);
    row->addWidget(new QLabel(QStringLiteral("通话起始时间"), this));
    auto picker = [&](const char *name, const QTime &t) {
        auto *p = new QDateTimeEdit(QDateTime(today, t), this);
        p->setObjectName(QLatin1String(name));
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        p->setCalendarPopup(true);
        return p;
    };
    DateTimeQSSJ = picker("DateTimeQSSJ", QTime(0, 0, 0));
    DateTimeZZSJ = picker("DateTimeZZSJ", QTime(23, 59, 59));
    row->addWidget(DateTimeQSSJ);
    row->addWidget(new QLabel(QStringLiteral("至"), this));
    row->addWidget(DateTimeZZSJ);
    row->addStretch();
    auto *note = new QLabel(QStringLiteral("提示: 删除前请先做好数据备份, 以便误删记录后,还可通过数据恢复来恢复数据!"), this);
    note->setStyleSheet(QStringLiteral("color: red"));
    main->addWidget(note);
    m_list = new TDataSet(this);
    m_list->setObjectName(QStringLiteral("query"));
    // Ids repeat across the call tables: the list table has a key of its own.
    m_list->SetKeyFieldName(QStringLiteral("ListKey"));
    m_source = new TDataSource(this, m_list);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh"));
    m_grid->SetOptions(TDBGridEh::dgRowSelect | TDBGridEh::dgMultiSelect);
    m_grid->SetReadOnly(true);
    m_grid->SetDataSource(m_source);
    main->addWidget(m_grid, 1);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    auto *caption = new QLabel(QStringLiteral("记录数"), status);
    caption->setFixedWidth(50);
    m_count = new QLabel(status);
    m_count->setObjectName(QStringLiteral("lblCount"));
    // A list closed (a changed condition, rows that could not be read) counts nothing.
    connect(m_list, &TDataSet::stateChanged, this, [this](TDataSetState state) {
        if (state == TDataSetState::dsInactive)
            m_count->clear();
    });
    status->addWidget(caption);
    status->addWidget(m_count, 1);
    main->addWidget(status);

    AddToolButtons(ToolBar1, {{"tbnQuery", u"查询", [this] { Query(); }},
                              {"tbnSelectAll", u"全选", [this] { SelectAll(); }},
                              {"tbnDelete", u"删除", [this] { DeleteSelected(); }},
                              {"tbnClose", u"关闭", [this] { close(); }}});
    // The first fill runs before the input signals are connected. fieldChanged() leaves the value
    // empty; index 0 then selects the entry for all numbers, so a first query works without
    // further input.
    fieldChanged();
    ComboBoxValue->setCurrentIndex(0);
    connect(ComboBoxField, &QComboBox::currentIndexChanged, this, &TfrmHuaDanGuanLi::fieldChanged);
    connect(ComboBoxValue, &QComboBox::currentTextChanged, this, &TfrmHuaDanGuanLi::closeList);
    connect(DateTimeQSSJ, &QDateTimeEdit::dateTimeChanged, this, &TfrmHuaDanGuanLi::closeList);
    connect(DateTimeZZSJ, &QDateTimeEdit::dateTimeChanged, this, &TfrmHuaDanGuanLi::closeList);
    CreateTraceInfo(this);
}

TfrmHuaDanGuanLi::~TfrmHuaDanGuanLi()
{
    // The grid is detached first so that it does not follow the closing list. The close runs here,
    // while m_count is still alive, because the stateChanged handler writes to that label.
    m_grid->SetDataSource(nullptr);
    m_list->Close();
}

void TfrmHuaDanGuanLi::closeList()
{
    // The value box and both pickers call this on every change signal, so it often finds the list
    // already closed and then does nothing.
    if (m_list->Active())
        m_list->Close();
}

void TfrmHuaDanGuanLi::fieldChanged()
{
    // With signals blocked, clearing and refilling the box does not run closeList() at each step;
    // the one call at the end covers the whole change.
    QSignalBlocker block(ComboBoxValue);
    ComboBoxValue->clear();
    const QString field = ComboBoxField->currentData().toString();
    // The entry for all numbers or all users goes in first, at index 0, where condition() looks
    // for it.
    QStringList values{field == u"PhoneNum" ? QStringLiteral("所有电话") : QStringLiteral("所有用户")};
    TPhoneUser::ListJiXiangFieldValues(field, values, *SqlFunc);
    ComboBoxValue->addItems(values);
    // No entry is preselected after a change of field: the empty text makes Query() ask for a
    // value rather than run on the first entry.
    ComboBoxValue->setCurrentIndex(-1);
    ComboBoxValue->setEditText(QString());
    closeList();
}

THuaDanGuanLiCondition TfrmHuaDanGuanLi::condition() const
{
    THuaDanGuanLiCondition c;
    c.field = ComboBoxField->currentData().toString();
    // Both tests are needed because the box is editable and typed text can leave the index at 0.
    // With index 0 and the text 8001 the condition has a value; with the first entry untouched
    // hasValue is false, and value still holds that entry's caption.
    const bool first = ComboBoxValue->currentIndex() == 0 && ComboBoxValue->currentText() == ComboBoxValue->itemText(0);
    c.hasValue = !first;
    c.value = ComboBoxValue->currentText();
    // Picker text is committed before the times are read. Signals are blocked because a committed
    // change would otherwise call closeList() in the middle of this read.
    for (QDateTimeEdit *p : {DateTimeQSSJ, DateTimeZZSJ}) {
        QSignalBlocker block(p);
        CommitPickerText(p);
    }
    const QDateTime a = DateTimeQSSJ->dateTime(), b = DateTimeZZSJ->dateTime();
    // Rebuilding the time from hour, minute and second drops the milliseconds: 23:59:59.400
    // becomes 23:59:59.000.
    c.from = VlDateTime::fromDateTime(a.date(), QTime(a.time().hour(), a.time().minute(), a.time().second()));
    c.to = VlDateTime::fromDateTime(b.date(), QTime(b.time().hour(), b.time().minute(), b.time().second()));
    return c;
}

void TfrmHuaDanGuanLi::closeEvent(QCloseEvent *event)
{
    // The window refuses to close during a run, because the worker still uses m_tables and the
    // locals of the running method.
    if (m_running) {
        event->ignore();
        return;
    }
    // The list table is dropped away from this thread; the window stays until it is gone.
    const QScopedValueRollback<bool> running(m_running, true);
    // The list must let go of its table before that table is dropped. With m_running set, a query
    // or second close request that arrives during the drop is refused.
    m_list->Close();
    m_tables.DropAllInBackground();
    QWidget::closeEvent(event);
}

void TfrmHuaDanGuanLi::setInputsEnabled(bool enabled)
{
    // The toolbar is switched off with the inputs, so none of its buttons, closing included,
    // answers during a query.
    for (QWidget *w : std::initializer_list<QWidget *>{ToolBar1, ComboBoxField, ComboBoxValue, DateTimeQSSJ, DateTimeZZSJ})
        w->setEnabled(enabled);
}

void TfrmHuaDanGuanLi::Query()
{
    if (m_running)
        return;
    if (ComboBoxField->currentIndex() < 0)
        return void(info(QStringLiteral("请选择字段.")));
    if (ComboBoxValue->currentText().trimmed().isEmpty())
        return void(info(QStringLiteral("请选择比较值.")));
    // The condition is copied out before the run starts, so the worker gets plain values and does
    // not read the widgets.
    const THuaDanGuanLiCondition c = condition();
    WaitCursor wait;
    const QScopedValueRollback<bool> running(m_running, true);
    setInputsEnabled(false);
    try {
        openList(c);
    } catch (...) {
        // The inputs come back on failure too, and the exception goes on to the caller; m_running
        // is reset by its rollback on either path.
        setInputsEnabled(true);
        throw;
    }
    setInputsEnabled(true);
}

void TfrmHuaDanGuanLi::openList(const THuaDanGuanLiCondition &c)
{
    // The list is closed before the worker drops the old table, which it would otherwise still
    // have open. If a later step throws, the count stays blank instead of showing the old number.
    m_grid->ClearSelection();
    m_list->Close();
    m_count->clear();
    // The old list dropped, the new one made and filled away from this thread.
    int rows = 0;
    QString table;
    try {
        // The worker writes table and rows through references; they are read here only after
        // RunInBackground() has returned.
        db::RunInBackground([&] {
            m_tables.DropAll();
            table = m_tables.CreateTmpTable(QStringLiteral("HDGuanLi"));
            rows = FillHuaDanList(table, c);
        });
        m_list->SetTableName(table);
        // The index puts the records of the different call tables into one order by start time.
        m_list->SetIndexFieldNames(QStringLiteral("startDateTime"));
        m_list->SetRowCountHint(rows);
        m_list->OpenInBackground();
    } catch (const std::exception &) {
        m_tables.RaiseIfGone();  // the results file went while the list was made
        throw;
    }
    // The hidden fields stay in the dataset. ListKey in particular is the key that the bookmarks
    // carry for listKeysOf().
    for (const char *hidden : {"id", "hdType", "ListKey"})
        if (TField *f = m_list->FindField(QLatin1String(hidden)))
            f->SetVisible(false);
    ApplyFieldCaptions(*m_list, CallRecordFieldCaptions(m_list->CurrentRecord()));
    m_count->setText(QString::number(m_list->RecordCount()));
}

void TfrmHuaDanGuanLi::SelectAll()
{
    if (IsDataSetEmpty(m_list))
        return;
    // With all rows selected, DeleteSelected() takes its delete by condition instead of going key
    // by key.
    m_grid->SelectAllRows();
    m_list->First();
    m_grid->View()->setFocus();
}

void TfrmHuaDanGuanLi::DeleteSelected()
{
    if (m_running || IsDataSetEmpty(m_list))
        return;
    const int selectedCount = m_grid->SelectedRowCount();
    if (selectedCount == 0)
        return void(info(QStringLiteral("请选择要删除的话单，Ctrl+鼠标左键可选多项.")));
    if (MessageBoxes::instance()->show(MessageBoxes::Question, QStringLiteral("警告"),
                                       QStringLiteral("请谨慎考虑，是否要删除所选择的话单？"),
                                       MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Cancel) != MessageBoxes::Ok)
        return;
    // An empty login name after the dialog ends the command with nothing deleted, and so does a
    // refused right.
    adminServices().ShowLoginDialog();
    if (adminServices().LoginUserName().isEmpty())
        return;
    if (!adminServices().CheckRight(QStringLiteral("NHuaDanGuanLi"), QStringLiteral("话单管理")))
        return;
    // The path is chosen by count: 200 selected of 200 listed deletes by condition, 199 of 200 by
    // key. Condition and table name are read on the window's thread before the worker starts.
    const bool all = selectedCount == m_list->RecordCount();
    const THuaDanGuanLiCondition c = condition();
    const QString table = m_list->TableName();
    const QScopedValueRollback<bool> running(m_running, true);
    // Progress runs over 8 steps, the number of call tables, for the whole list, else over the
    // selected records. Both values are atomic because the worker writes them while the display
    // callback reads them.
    std::atomic<int> position{0}, total{all ? 8 : selectedCount};
    int deleted = 0;
    {
        // The selected rows' list keys are gathered with the deletes, away from this thread, from
        // the list's bookmarks shared with it (gone before the list is read again).
        const QList<QPair<int, int>> ranges = all ? QList<QPair<int, int>>() : m_grid->SelectedRowRanges();
        const QVector<TBookmark> bookmarks = all ? QVector<TBookmark>() : m_list->Bookmarks();
        TRunProgress progress(this);
        const QString text = QStringLiteral("正在删除选择的话单，请稍候...");
        progress.Show(0, total, text);
        // Each way out has to pair this with EnableControls(), hence the catch below that only
        // re-enables and rethrows.
        m_list->DisableControls();
        try {
            db::RunInBackground(
                [&] {
                    auto step = [&](int i) {
                        position = i;
                        db::NotifyBackgroundProgress(i, total);
                    };
                    if (all) {
                        deleted = DeleteHuaDanByTimeRange(c, step);
                    } else {
                        const QList<THuaDanKey> keys = HuaDanKeysOfList(table, listKeysOf(bookmarks, ranges));
                        // The total is set again from the keys found in the list table and
                        // replaces the count of selected rows.
                        total = int(keys.size());
                        deleted = DeleteHuaDanByIds(keys, step);
                    }
                },
                [&] { progress.Show(position, total, text); });
        } catch (...) {
            m_list->EnableControls();
            throw;
        }
        m_list->EnableControls();
    }
    acquisitionServices().PostCommInfo(QStringLiteral("话单管理：已删除 %1 条话单。").arg(deleted), kCommInfoNormal);
    m_grid->ClearSelection();
    // Query() returns at once while m_running is set, so the flag is cleared by hand here; the
    // rollback at the end of the method sets it to the same false.
    m_running = false;
    Query();
}

} // namespace wdorn
