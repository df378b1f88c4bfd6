#pragma once
// The control panel: the main menu as a tree of its sub-menus on the left and the commands of the
// chosen one as large icons, small icons, a list or a two-column report on the right. A double
// click on a command runs it through the main window's rights-checked dispatch.
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace wdorn {

class TfrmDornMain;

class TfrmControlPanel : public QWidget {
    Q_OBJECT
public:
    enum ViewStyle { Icon, SmallIcon, List, Report };

    explicit TfrmControlPanel(TfrmDornMain *main);

    QTreeWidget *TreeView() const { return m_tree; }
    QListWidget *ListView() const { return m_list; }
    QTreeWidget *ReportView() const { return m_report; }
    QString Title() const;
    ViewStyle Style() const { return m_style; }
    void SetViewStyle(ViewStyle style);
    // The item names the list shows, in order.
    QStringList ListedItems() const;
    // A node's or list item's double click, as the operator does it.
    void TreeViewClick(QTreeWidgetItem *node);
    void OpenListItem(const QString &itemName);

private:
    void fillChildren(QTreeWidgetItem *node);
    void fillList(const QString &parentName);
    QTreeWidgetItem *nodeOf(const QString &itemName) const;

    TfrmDornMain *m_main;
    QTreeWidget *m_tree;
    QLabel *m_title;
    QToolButton *m_viewButton;
    QStackedWidget *m_views;
    QListWidget *m_list;
    QTreeWidget *m_report;
    ViewStyle m_style = Icon;
    QString m_listed;  // the menu whose items the list shows
};

// Creates the panel once as a maximised work window, else brings it forward.
TfrmControlPanel *ShowControlPanel(TfrmDornMain *main);

} // namespace wdorn
