/*
 * Shows the main menu table as a tree of menus beside the items of the chosen one. A click in the
 * tree goes through TreeViewClick, which adds the node's sub-menus and calls fillList; a double
 * click on an item goes through OpenListItem, which either runs the command or opens the sub-menu
 * in place. The icon list and the report are filled together with the same item names, so changing
 * the view style only switches between them. Whether an entry appears depends on the main window's
 * actions at the moment of filling.
 */
#include "ui/frmcontrolpanel.h"

#include "admin/usergroup.h"
#include "app/traceinfo.h"
#include "ui/dmimagelist.h"
#include "ui/frmdornmain.h"
#include "ui/mainmenutable.h"
#include "ui/vlmdichildmgr.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Holds the menu item's name in tree nodes, list items and report rows; it is the key for every
// lookup and dispatch here. List items also keep their image number under Qt::UserRole + 2.
constexpr int kNameRole = Qt::UserRole + 1;

QLabel *titlePanel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFixedHeight(24);
    // A label does not paint its background by default, so the grey from the palette would not
    // show without this.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    return l;
}

QIcon menuIcon(int index)
{
    return dmImageList().ImageListMenu16().icon(index);
}

} // namespace

TfrmControlPanel::TfrmControlPanel(TfrmDornMain *main) : m_main(main)
{
    setObjectName(QStringLiteral("frmControlPanel"));
    setWindowTitle(QStringLiteral("控制面板"));

    auto *left = new QWidget;
    left->setObjectName(QStringLiteral("PanelTreeView"));
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    ll->addWidget(titlePanel(QStringLiteral("　功能选项"), left));
    m_tree = new QTreeWidget(left);
    m_tree->setObjectName(QStringLiteral("TreeView"));
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(24);
    m_tree->setIconSize(QSize(16, 16));
    ll->addWidget(m_tree);

    auto *right = new QWidget;
    right->setObjectName(QStringLiteral("PanelListView"));
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    m_title = titlePanel(QStringLiteral("　执行选项"), right);
    m_title->setObjectName(QStringLiteral("PanelRightTop"));
    top->addWidget(m_title, 1);
    m_viewButton = new QToolButton(right);
    m_viewButton->setObjectName(QStringLiteral("tbnViewStyle"));
    m_viewButton->setText(QStringLiteral("查看方式"));
    m_viewButton->setIcon(menuIcon(46));
    m_viewButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_viewButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_viewButton);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    // An action group is exclusive by default, so checking one style unchecks the previous one.
    auto *group = new QActionGroup(menu);
    const std::pair<const char *, ViewStyle> styles[] = {
        {"图标", Icon}, {"小图标", SmallIcon}, {"列表", List}, {"详细", Report}};
    for (const auto &[caption, style] : styles) {
        QAction *a = menu->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setChecked(style == Icon);
        group->addAction(a);
        // The handler runs long after the loop has ended and therefore captures a copy of the
        // value.
        const ViewStyle s = style;
        connect(a, &QAction::triggered, this, [this, s] { SetViewStyle(s); });
    }
    m_viewButton->setMenu(menu);
    top->addWidget(m_viewButton);
    rl->addLayout(top);

    m_views = new QStackedWidget(right);
    m_list = new QListWidget(m_views);
    m_list->setObjectName(QStringLiteral("ListView"));
    m_report = new QTreeWidget(m_views);
    m_report->setObjectName(QStringLiteral("ReportView"));
    m_report->setRootIsDecorated(false);
    m_report->setHeaderLabels({QStringLiteral("选项"), QStringLiteral("说明")});
    m_report->header()->resizeSection(0, 200);
    m_report->header()->resizeSection(1, 200);
    m_views->addWidget(m_list);
    m_views->addWidget(m_report);
    rl->addWidget(m_views, 1);

    auto *split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({201, 600});
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(split);

    // The tree: one root per visible top-level menu; the click fills the list.
    for (const MainMenuItem *m : MainMenuChildren(QString())) {
        // Without a main window, or without an action for the menu, the entry is shown; only an
        // action that exists and is hidden removes it. fillChildren and fillList treat a missing
        // action the same way.
        QAction *a = m_main ? m_main->MenuAction(m->name) : nullptr;
        if (a && !a->isVisible())
            continue;
        auto *node = new QTreeWidgetItem(m_tree, {CaptionBeforeParen(m->caption)});
        node->setData(0, kNameRole, m->name);
        // A negative image number means the item has none of its own; tree nodes then take icon
        // 47, list items icon 48.
        node->setIcon(0, menuIcon(m->image >= 0 ? m->image : 47));
    }
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *n) { TreeViewClick(n); });
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *i) { OpenListItem(i->data(kNameRole).toString()); });
    connect(m_report, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *i) { OpenListItem(i->data(0, kNameRole).toString()); });
    // Items without an image of their own show icon 49 while current and go back to 48 when
    // another is chosen. Either pointer may be null, for example when the first item becomes
    // current.
    connect(m_list, &QListWidget::currentItemChanged, this, [](QListWidgetItem *now, QListWidgetItem *before) {
        for (QListWidgetItem *i : {now, before}) {
            if (i && i->data(Qt::UserRole + 2).toInt() < 0)
                i->setIcon(menuIcon(i == now ? 49 : 48));
        }
    });
    // Comes after the views exist, as it sets them up. The null click that follows selects the
    // first menu, so the panel does not open empty.
    SetViewStyle(Icon);
    TreeViewClick(nullptr);
    CreateTraceInfo(this);
}

QString TfrmControlPanel::Title() const
{
    return m_title->text();
}

// Applies a style to the list and brings the matching view to the front. No refilling is needed,
// because fillList keeps both views up to date. The menu's check marks are not changed here, so a
// call from code leaves them as they were.
void TfrmControlPanel::SetViewStyle(ViewStyle style)
{
    m_style = style;
    m_views->setCurrentWidget(style == Report ? static_cast<QWidget *>(m_report) : m_list);
    m_list->setViewMode(style == Icon ? QListView::IconMode : QListView::ListMode);
    m_list->setIconSize(style == Icon ? QSize(32, 32) : QSize(16, 16));
    m_list->setFlow(style == List ? QListView::TopToBottom : QListView::LeftToRight);
    m_list->setWrapping(style != Report);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    // Icons: a caption wraps onto two lines under its picture, in a cell wide enough for half of
    // the longest caption of the menu, so none is cut.
    m_list->setWordWrap(style == Icon);
    m_list->setTextElideMode(Qt::ElideNone);
    if (style == Icon) {
        const QFontMetrics fm(m_list->font());
        int widest = 0;
        for (const MainMenuItem &m : MainMenuItems())
            widest = std::max(widest, fm.horizontalAdvance(CaptionBeforeParen(m.caption)));
        // Half the longest caption rounded up, plus room for two average characters and 16 pixels,
        // but at least 96. With a longest caption of 141 and an average of 7 the width is 71 + 14
        // + 16 = 101. With a line spacing of 15 the height is 32 + 30 + 16 = 78.
        const int width = std::max(96, (widest + 1) / 2 + fm.averageCharWidth() * 2 + 16);
        m_list->setGridSize(QSize(width, 32 + 2 * fm.lineSpacing() + 16));
    } else {
        // An empty size turns the grid off, so rows take their natural size instead of the wide
        // icon cells.
        m_list->setGridSize(QSize());
    }
}

// Takes the given node, else the current one, else the first root, and does nothing when the tree
// is empty. Selecting a node from code does not emit itemClicked, so this does not call itself.
void TfrmControlPanel::TreeViewClick(QTreeWidgetItem *node)
{
    if (!node)
        node = m_tree->currentItem();
    if (!node && m_tree->topLevelItemCount() > 0) {
        node = m_tree->topLevelItem(0);
        m_tree->setCurrentItem(node);
    }
    if (!node)
        return;
    fillChildren(node);
    m_title->setText(node->text(0));
    fillList(node->data(0, kNameRole).toString());
}

void TfrmControlPanel::fillChildren(QTreeWidgetItem *node)
{
    // Children are made on the first visit and then kept, so a sub-menu that becomes visible later
    // is not added to a node already filled.
    if (node->childCount() > 0)
        return;
    for (const MainMenuItem *m : MainMenuChildren(node->data(0, kNameRole).toString())) {
        QAction *a = m_main ? m_main->MenuAction(m->name) : nullptr;
        // The tree holds menus only; commands and separators are left out.
        if (m->separator || !MainMenuHasChildren(m->name) || (a && !a->isVisible()))
            continue;
        auto *child = new QTreeWidgetItem(node, {CaptionBeforeParen(m->caption)});
        child->setData(0, kNameRole, m->name);
        child->setIcon(0, menuIcon(m->image >= 0 ? m->image : 47));
    }
}

// Refills the list and the report with the direct items of one menu, commands and sub-menus alike.
// Clearing both first prevents rows of the previous menu from staying behind.
void TfrmControlPanel::fillList(const QString &parentName)
{
    m_listed = parentName;
    m_list->clear();
    m_report->clear();
    for (const MainMenuItem *m : MainMenuChildren(parentName)) {
        QAction *a = m_main ? m_main->MenuAction(m->name) : nullptr;
        // Stricter than the tree: disabled items are dropped too. The state is read now, so a
        // command enabled later appears only after the next fill.
        if (m->separator || (a && (!a->isEnabled() || !a->isVisible())))
            continue;
        const QString caption = CaptionBeforeParen(m->caption);
        auto *item = new QListWidgetItem(menuIcon(m->image >= 0 ? m->image : 48), caption, m_list);
        item->setData(kNameRole, m->name);
        item->setData(Qt::UserRole + 2, m->image);
        // For example, caption 打印 with hint 打印报表 gives "打印：打印报表"; without a hint the caption
        // stands alone.
        item->setToolTip(m->hint.isEmpty() ? caption : caption + QStringLiteral("：") + m->hint);
        auto *row = new QTreeWidgetItem(m_report, {caption, m->hint});
        row->setToolTip(0, item->toolTip());
        row->setToolTip(1, item->toolTip());
        row->setIcon(0, item->icon());
        row->setData(0, kNameRole, m->name);
    }
}

QStringList TfrmControlPanel::ListedItems() const
{
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i)
        names << m_list->item(i)->data(kNameRole).toString();
    return names;
}

// Searches the nodes that exist so far, ignoring case. Because sub-menu nodes are made on demand,
// null can also mean that the parent has not been filled yet.
QTreeWidgetItem *TfrmControlPanel::nodeOf(const QString &itemName) const
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, kNameRole).toString().compare(itemName, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return nullptr;
}

void TfrmControlPanel::OpenListItem(const QString &itemName)
{
    if (itemName.isEmpty())
        return;
    // A name without children is a command and goes to the main window's dispatcher; without a
    // main window nothing happens.
    if (!MainMenuHasChildren(itemName)) {
        if (m_main)
            m_main->Dispatcher().run(itemName);
        return;
    }
    // A sub-menu opens in place; selecting its node is no click, so the title stays.
    fillList(itemName);
    // The item has children, so it is in the table. The parent's nodes must be created before the
    // item's own node is looked up below, or it would not be found.
    if (QTreeWidgetItem *parent = nodeOf(FindMainMenuItem(itemName)->parent)) {
        fillChildren(parent);
        parent->setExpanded(true);
    }
    if (QTreeWidgetItem *node = nodeOf(itemName))
        m_tree->setCurrentItem(node);
}

TfrmControlPanel *ShowControlPanel(TfrmDornMain *main)
{
    // Closing deletes the panel through WA_DeleteOnClose, and the QPointer then turns null, so the
    // next call makes a new one instead of using a dangling pointer. The main window passed in
    // matters only when a panel is created.
    static QPointer<TfrmControlPanel> panel;
    if (!panel) {
        panel = new TfrmControlPanel(main);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        SetAsMDIChildForm(panel);
    } else if (QMdiSubWindow *sub = MdiSubWindowOf(panel)) {
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    }
    return panel;
}

} // namespace wdorn
