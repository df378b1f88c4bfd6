/*
 * Edits the rows of the MianFeiJuXiang table in a modal tool window with a one-column grid.
 * ShowFreeJuXiangDialog() checks the user's right, then creates, places and runs the dialog; the
 * dataset is opened in the constructor and closed in done(). g_editor lets other code reach the
 * running dialog through CurrentFreeJuXiangDialog().
 */
#include "reports/ui/frmmianfeijuxiang.h"

#include "app/adminservices.h"
#include "app/traceinfo.h"
#include "app/ui/vlcontrolsfunc.h"
#include "db/dataset.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {
// A QPointer turns null by itself when the dialog is destroyed, so it needs no reset after exec().
QPointer<Tfrmmianfeijuxiang> g_editor;
}

Tfrmmianfeijuxiang::Tfrmmianfeijuxiang(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmmianfeijuxiang"));
    setWindowTitle(QStringLiteral("自定义免费局向"));
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_set = new TDataSet(this);
    m_set->setObjectName(QStringLiteral("tbmianfeijuxiang"));
    m_set->SetTableName(QStringLiteral("MianFeiJuXiang"));
    m_source = new TDataSource(this, m_set);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_source);
    TColumnEh col;
    col.FieldName = QStringLiteral("Juxiang");
    col.Title = QStringLiteral("免费局向");
    col.Width = 155;
    m_grid->SetColumns({col});
    auto *add = new QPushButton(QStringLiteral("新增"), this);
    add->setObjectName(QStringLiteral("btnAdd"));
    auto *del = new QPushButton(QStringLiteral("删除"), this);
    del->setObjectName(QStringLiteral("btnDelete"));
    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("btnExit"));
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addWidget(quit);
    buttons->addStretch();
    auto *main = new QHBoxLayout(this);
    main->addWidget(m_grid, 1);
    main->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &Tfrmmianfeijuxiang::addRow);
    connect(del, &QPushButton::clicked, this, &Tfrmmianfeijuxiang::deleteRow);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    m_set->Open();
    resize(260, 300);
    CreateTraceInfo(this);
}

Tfrmmianfeijuxiang::~Tfrmmianfeijuxiang() = default;

void Tfrmmianfeijuxiang::addRow()
{
    // The new row's Juxiang cell gets the focus, so typing can start at once.
    m_set->Append();
    m_grid->SetSelectedField(QStringLiteral("Juxiang"));
    m_grid->View()->setFocus();
}

void Tfrmmianfeijuxiang::deleteRow()
{
    if (m_set->IsEmpty())
        return;
    // No is the default button, so pressing Enter by habit keeps the record.
    if (MessageBoxes::instance()->show(MessageBoxes::Question, QStringLiteral("提示"), QStringLiteral("确认删除该记录吗?"),
                                       MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) == MessageBoxes::Yes)
        m_set->Delete();
}

void Tfrmmianfeijuxiang::done(int result)
{
    // The exit button, the window's close button and Escape all arrive here through reject(). A
    // row still being edited is settled by CheckBrowseMode() before the dataset closes; if that
    // throws, QDialog::done() is not reached and the dialog stays open.
    if (m_set->Active()) {
        m_set->CheckBrowseMode();
        m_set->Close();
    }
    QDialog::done(result);
}

// True means that the dialog was shown, whatever the user did in it; false means that the right
// was refused. The dialog is destroyed on return.
bool ShowFreeJuXiangDialog(QWidget *owner, const QPoint &at)
{
    if (!adminServices().CheckRight(QStringLiteral("NFreeJuXiangSet"), QStringLiteral("自定义免费局向设置")))
        return false;
    std::unique_ptr<Tfrmmianfeijuxiang> editor(new Tfrmmianfeijuxiang(owner));
    g_editor = editor.get();
    QPoint p = at;
    PlaceFormInWorkArea(editor.get(), p, QRect());
    editor->exec();
    return true;
}

Tfrmmianfeijuxiang *CurrentFreeJuXiangDialog()
{
    return g_editor;
}

} // namespace wdorn
