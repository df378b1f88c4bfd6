/*
 * Builds the dialog in code, fills its list with the section names of the format's library file
 * and turns the user's choice into a name on the caller's format object. Both modes share the
 * list, the delete button and okClick; only the page above the list and the branch taken in
 * okClick differ. loadNames fills m_names and the list rows together and in the same order, so an
 * index from FindFormatIndex is also a row number. Apart from deletion nothing stored is changed
 * here.
 */
#include "formats/ui/frmhuadangeshilist.h"

#include "app/traceinfo.h"
#include "platform/vlexception.h"
#include "formats/ui/formatmessages.h"
#include "formats/vlhdgsclasses.h"
#include "platform/inifile.h"
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace wdorn {


TfrmHuaDanGeShiList::TfrmHuaDanGeShiList(QWidget *owner, int mode, ThdgsBase *format)
    : QDialog(owner), m_format(format), m_mode(mode)
{
    setObjectName(QStringLiteral("frmHuaDanGeShiList"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Mode 0 is saving and any other value is loading; the page choice below and okClick test it
    // the same way.
    setWindowTitle(mode == 0 ? QStringLiteral("保存话单格式") : QStringLiteral("调用话单格式"));
    resize(420, 420);

    auto *lay = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    auto *newPage = new QWidget(m_pages);
    auto *newLay = new QHBoxLayout(newPage);
    newLay->addWidget(new QLabel(QStringLiteral("话单格式名称"), newPage));
    EditNewHdgsName = new QLineEdit(newPage);
    EditNewHdgsName->setObjectName(QStringLiteral("EditNewHdgsName"));
    newLay->addWidget(EditNewHdgsName);
    auto *findPage = new QWidget(m_pages);
    auto *findLay = new QHBoxLayout(findPage);
    findLay->addWidget(new QLabel(QStringLiteral("查找话单格式"), findPage));
    EditFind = new QLineEdit(findPage);
    EditFind->setObjectName(QStringLiteral("EditFind"));
    findLay->addWidget(EditFind);
    m_pages->addWidget(newPage);
    m_pages->addWidget(findPage);
    m_pages->setCurrentIndex(mode == 0 ? 0 : 1);
    // Each page holds one label and one line edit, so the height of the first fits both. Fixing it
    // leaves the remaining height of the dialog to the list.
    m_pages->setFixedHeight(newPage->sizeHint().height());
    lay->addWidget(m_pages);

    auto *body = new QHBoxLayout;
    ListViewHDGS = new QListWidget(this);
    ListViewHDGS->setObjectName(QStringLiteral("ListViewHDGS"));
    ListViewHDGS->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewHDGS->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *listBox = new QVBoxLayout;
    listBox->addWidget(new QLabel(QStringLiteral("话单格式列表"), this));
    listBox->addWidget(ListViewHDGS);
    body->addLayout(listBox, 1);
    auto *buttons = new QVBoxLayout;
    BtnOk = new QPushButton(QStringLiteral("确认"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    // As the default button it also answers Enter pressed in a line edit, so typing a name and
    // pressing Enter runs okClick.
    BtnOk->setDefault(true);
    BtnDelete = new QPushButton(QStringLiteral("删除"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnDelete);
    buttons->addWidget(BtnCancel);
    buttons->addStretch(1);
    body->addLayout(buttons);
    lay->addLayout(body, 1);

    for (QLineEdit *e : {EditNewHdgsName, EditFind})
        e->setAttribute(Qt::WA_InputMethodEnabled, true);
    connect(BtnOk, &QPushButton::clicked, this, &TfrmHuaDanGeShiList::okClick);
    // The clicked item is not passed on: okClick reads the selection itself when loading, and in
    // mode 0 still takes the name from EditNewHdgsName.
    connect(ListViewHDGS, &QListWidget::itemDoubleClicked, this, &TfrmHuaDanGeShiList::okClick);
    connect(BtnDelete, &QPushButton::clicked, this, &TfrmHuaDanGeShiList::deleteClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Searches while the user types. Without a match the row chosen before stays; with one,
    // setCurrentRow also selects the row, which is what selectedName reads.
    connect(EditFind, &QLineEdit::textChanged, this, [this](const QString &text) {
        const int i = FindFormatIndex(text);
        if (i < 0)
            return;
        ListViewHDGS->setCurrentRow(i);
        ListViewHDGS->scrollToItem(ListViewHDGS->item(i));
    });

    loadNames();
    CreateTraceInfo(this);
}

void TfrmHuaDanGeShiList::loadNames()
{
    // Each section of the library file is one format. A null format gives an empty list, so no
    // name can be selected then.
    m_names = m_format ? IniFile(m_format->LibraryPath()).sections() : QStringList();
    m_names.sort(Qt::CaseInsensitive);
    ListViewHDGS->clear();
    ListViewHDGS->addItems(m_names);
    // Nothing is preselected after a fill, so loading and deleting both need a deliberate choice.
    ListViewHDGS->setCurrentRow(-1);
    ListViewHDGS->clearSelection();
}

int TfrmHuaDanGeShiList::FindFormatIndex(const QString &text) const
{
    // With the names "Alpha" and "beta", the text "ET" gives 1, because "BETA" contains it. Empty
    // text has to be caught first: each string contains it, so clearing the search box would jump
    // to row 0.
    const QString upper = text.toUpper();
    if (upper.isEmpty())
        return -1;
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].toUpper().contains(upper))
            return i;
    return -1;
}

QString TfrmHuaDanGeShiList::selectedName() const
{
    // Asks for the selection and not the current row, since a list can have a current row that is
    // not selected. An empty result means that nothing is chosen.
    const QList<QListWidgetItem *> items = ListViewHDGS->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

void TfrmHuaDanGeShiList::okClick()
{
    if (!m_format)
        return;
    if (m_mode == 0) {
        const QString name = EditNewHdgsName->text().trimmed();
        if (name.isEmpty()) {
            ShowBalloonAt(EditNewHdgsName, QStringLiteral("请输入话单格式名称."));
            return;
        }
        QString error;
        if (!CheckFormatName(name, &error)) {
            ShowBalloonAt(EditNewHdgsName, error);
            return;
        }
        // Looks in the file itself, not in m_names. The answer only picks the wording of the
        // question; an existing name may be replaced.
        const bool exists = IniFile(m_format->LibraryPath()).sectionExists(name);
        const QString question = exists ? QStringLiteral("确定要替换话单格式：\"%1\" 吗？").arg(name)
                                        : QStringLiteral("确定要保存话单格式为：\"%1\" 吗？").arg(name);
        if (AskQuestion(question, MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok) != MessageBoxes::Ok)
            return;
        // Written only after the confirmation, so refusing the question leaves the format's name
        // as it was and the dialog open.
        m_format->MachineName = name;
        accept();
        return;
    }
    const QString name = selectedName();
    if (name.isEmpty()) {
        showError(QStringLiteral("请选择话单格式."));
        return;
    }
    m_format->MachineName = name;
    accept();
}

void TfrmHuaDanGeShiList::deleteClick()
{
    // Works in both modes. A selected name implies a format object, because loadNames lists
    // nothing without one; m_format can therefore be used below without a test.
    const QString name = selectedName();
    if (name.isEmpty()) {
        showError(QStringLiteral("请选择要删除的话单格式。"));
        return;
    }
    if (AskQuestion(QStringLiteral("确认删除话单格式: ") + name + QStringLiteral(" 吗？"),
                    MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok) != MessageBoxes::Ok)
        return;
    try {
        // The library section goes first: if that fails, the throw skips the two XML deletions,
        // and the call types and call rights stay with their format.
        if (!IniFile(m_format->LibraryPath()).eraseSection(name))
            throw Exception(QStringLiteral("话单格式库文件无法保存：%1").arg(m_format->LibraryPath()));
        m_format->CallTypes.DeleteFromXml(name, m_format->DataFolder());
        m_format->CallRights.DeleteFromXml(name, m_format->DataFolder());
    } catch (const std::exception &e) {
        showError(ExceptionMessage(e));
    }
    // Runs after a failure too, so the list shows what the library file holds now.
    loadNames();
    EditNewHdgsName->clear();
}

bool ExecFormatListDialog(QWidget *owner, ThdgsBase *format, int mode)
{
    // On true, okClick has already put the chosen name into the format's MachineName, so the
    // caller can go on with it directly.
    TfrmHuaDanGeShiList dialog(owner, mode, format);
    const int result = dialog.exec();
    QCoreApplication::processEvents();
    return result != QDialog::Rejected;
}

} // namespace wdorn
