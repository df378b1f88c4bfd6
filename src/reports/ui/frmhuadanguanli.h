#pragma once
// "话单管理": the call-record manager. Lists the records of all eight call tables in a time range,
// optionally of one calling number or one user, and deletes the selected ones after a confirmation,
// a fresh login and the right of its menu command. When every listed record is selected the
// records are deleted by the same range and condition in each table (also those stored after the
// list was made), otherwise record by record. The list is copied into a table of its own and opened
// away from the window's thread, as the call-record query's result is, so a list of any length opens
// with the window answering.
#include "db/tmptablemgr.h"
#include "reports/huadanguanli.h"

#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QToolBar;

namespace wdorn {

class TDataSet;
class TDataSource;
class TDBGridEh;

class TfrmHuaDanGuanLi : public QWidget {
    Q_OBJECT
public:
    explicit TfrmHuaDanGuanLi(QWidget *owner = nullptr);
    ~TfrmHuaDanGuanLi() override;

    TDataSet *List() const { return m_list; }
    TDBGridEh *Grid() const { return m_grid; }
    void Query();
    void SelectAll();
    void DeleteSelected();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fieldChanged();
    void closeList();
    void openList(const THuaDanGuanLiCondition &c);
    void setInputsEnabled(bool enabled);
    THuaDanGuanLiCondition condition() const;

    QComboBox *ComboBoxField, *ComboBoxValue;
    QDateTimeEdit *DateTimeQSSJ, *DateTimeZZSJ;
    QToolBar *ToolBar1;
    QLabel *m_count;
    TDataSet *m_list;
    TDataSource *m_source;
    TDBGridEh *m_grid;
    TTmpTableMgr m_tables;
    bool m_running = false;  // a list is being made or records deleted: the window stays
};

} // namespace wdorn
