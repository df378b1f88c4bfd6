#pragma once
// "自定义免费局向": the editor of the self-defined free call directions, a grid over the prefix
// table with "新增", "删除" and "退出". A row still being edited is saved when the editor closes.
#include <QDialog>
#include <QPoint>

class QPushButton;

namespace wdorn {

class TDataSet;
class TDataSource;
class TDBGridEh;

class Tfrmmianfeijuxiang : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmmianfeijuxiang(QWidget *owner = nullptr);
    ~Tfrmmianfeijuxiang() override;

    TDataSet *tbmianfeijuxiang() const { return m_set; }
    TDBGridEh *Grid() const { return m_grid; }

protected:
    void done(int result) override;

private:
    void addRow();
    void deleteRow();
    TDataSet *m_set;
    TDataSource *m_source;
    TDBGridEh *m_grid;
};

// Checks the right "NFreeJuXiangSet" and shows the editor modally with its top-left corner at
// the point, kept inside the work area. False when the right is refused.
bool ShowFreeJuXiangDialog(QWidget *owner, const QPoint &at);
// The editor being shown, null otherwise.
Tfrmmianfeijuxiang *CurrentFreeJuXiangDialog();

} // namespace wdorn
