#pragma once
// Business-hall charge statistics: the business-hall records of one operator or all, over a shift,
// a day or a span of days, copied into a result table, counted and summed, with two reports.
#include "platform/vldatetime.h"

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>

class QComboBox;
class QDateEdit;
class QRadioButton;
class QTimeEdit;
class QToolButton;

namespace wdorn {

class TDBGridEh;
class TTmpTableMgr;

class TfrmYYTHuaFeiTongJi : public QWidget {
    Q_OBJECT
public:
    explicit TfrmYYTHuaFeiTongJi(QWidget *owner = nullptr);
    ~TfrmYYTHuaFeiTongJi() override;

    void RunStatistics();
    void sbtnDetailClick();
    void sbtnTongJiClick();
    void sbtnCloseClick();

    // The last statistics.
    VlDateTime PeriodStart() const { return m_start; }
    VlDateTime PeriodEnd() const { return m_end; }
    qint64 RecordCount() const { return m_count; }
    double MoneySum() const { return m_sum; }
    QString Description() const { return m_description; }
    QString TmpTableName() const { return m_tmpTable; }

    QComboBox *ComboBoxCZY = nullptr;
    QRadioButton *RadioShift = nullptr, *RadioDay = nullptr, *RadioSpan = nullptr;
    QDateEdit *DateShift = nullptr;
    QTimeEdit *TimeFrom = nullptr, *TimeTo = nullptr;
    QDateEdit *DateDay = nullptr;
    QDateEdit *DateFrom = nullptr, *DateTo = nullptr;
    QToolButton *sbtnQuery = nullptr, *sbtnDetail = nullptr, *sbtnTongJi = nullptr, *sbtnClose = nullptr;
    TDBGridEh *DBGrid = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void closeResult();
    bool hasResult() const;
    std::unique_ptr<TTmpTableMgr> m_tmpTables;
    VlDateTime m_start, m_end;
    qint64 m_count = 0;
    double m_sum = 0;
    QString m_description;
    QString m_tmpTable;
};

extern TfrmYYTHuaFeiTongJi *frmYYTHuaFeiTongJi;

// The business-hall record columns of a grid with the sort mark on sortField, three frozen columns,
// the row count and the charge total.
void SetUpYytGrid(TDBGridEh *grid, const QString &sortField);

// One tool button of a business-hall window; its action runs guarded (an error shows in a box).
struct TYytToolButton {
    QToolButton *&button;
    const char *name;
    QString text;
    std::function<void()> run;
};
// Lays out a business-hall window: the criteria on top, a bar of text-only tool buttons, and the
// grid "DBGrid" of the query data set, sorted on LSH, filling the rest. Returns the grid.
TDBGridEh *BuildYytWindow(QWidget *window, QWidget *criteria, std::initializer_list<TYytToolButton> buttons);

// Opens the window (one at a time) as an MDI child of the main window.
TfrmYYTHuaFeiTongJi *ShowYYTHuaFeiTongJi(QWidget *owner);

} // namespace wdorn
