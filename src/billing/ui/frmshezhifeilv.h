#pragma once
// The tariff window: the rate codes, the five rate-area tables and the long-distance prefix rules on
// seven pages. Rate codes in the area tables are picked from the rate-code table, never typed.
// Closing refuses while an area names an empty or unknown rate code; a successful close makes the
// processing pipeline rebuild its rating object.
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace wdorn {

class TDBGridEh;
class TDataSet;
class TDataSource;
class TField;

// The long-distance prefix lists (GjIdList, GnIdList), embedded in the tariff window.
class TfrmGjGnIdList : public QWidget {
    Q_OBJECT
public:
    explicit TfrmGjGnIdList(QWidget *owner);
    ~TfrmGjGnIdList() override;

    void btnNewGjIdClick();
    void btnNewGnIdClick();
    void btnDelGjIdClick();
    void btnDelGnIdClick();
    void btnGjIdHelpClick();
    // Posts pending rows of both lists and closes them.
    // Posts the pending rows of both lists; a refused row raises.
    void PostPending();
    void FormClose();

    QLabel *LabelIdMemo = nullptr;
    TDBGridEh *DBGridEhGnIdList = nullptr;
    TDBGridEh *DBGridEhGjIdList = nullptr;
    QPushButton *btnNewGnId = nullptr, *btnDelGnId = nullptr, *btnGnIdHelp = nullptr;
    QPushButton *btnNewGjId = nullptr, *btnDelGjId = nullptr, *btnGjIdHelp = nullptr;
    TDataSet *adoGjIdList = nullptr;
    TDataSet *adoGnIdList = nullptr;

private:
    void deleteCurrent(TDataSet *ds);
    TDataSource *m_gjSource = nullptr;
    TDataSource *m_gnSource = nullptr;
};

extern TfrmGjGnIdList *frmGjGnIdList;

class TfrmSheZhiFeiLv : public QWidget {
    Q_OBJECT
public:
    enum Page { pgGuoJi, pgGuoNei, pgIP, pgBenDiWang, pgMoRen, pgFeiLvDaiMa, pgGjGnIdList };

    explicit TfrmSheZhiFeiLv(QWidget *owner = nullptr);
    ~TfrmSheZhiFeiLv() override;

    void ShowPage(int page);  // what showing a page does
    void tbnRefreshClick();
    void tbnNewClick();
    void tbnApplyClick();
    void tbnCancelClick();
    void tbnDeleteClick();
    void tbnAllSelectClick();
    void tbnHelpClick();
    void tbnQuitClick();
    void EditIndxChange();
    void PickRateCode();
    void BuildBatchMenu();
    void BatchMenuItemClick(TField *field);
    bool CheckRateCodeColumn(const QString &table, const QString &column);
    void RateSourceStateChange(TDataSource *source);

    TDBGridEh *ActiveGrid() const;  // the grid of the active page (null on the prefix page)
    TDataSet *ActiveTable() const;

    QTabWidget *PageControl1 = nullptr;
    TDBGridEh *DBGridGjGnBd = nullptr;
    TDBGridEh *DBGridIP = nullptr;
    TDBGridEh *DBGridMoRen = nullptr;
    TDBGridEh *DBGridFeiLvDaiMa = nullptr;
    QLineEdit *EditIndx = nullptr;
    QComboBox *ComboBoxSortName = nullptr;
    QToolButton *tbnRefresh = nullptr, *tbnNew = nullptr, *tbnApply = nullptr, *tbnCancel = nullptr,
                *tbnDelete = nullptr, *tbnAllSelect = nullptr, *tbnBat = nullptr, *tbnHelp = nullptr,
                *tbnQuit = nullptr;
    QMenu *PopupMenu1 = nullptr;
    class TvlMenuMgr *m_menuMgr = nullptr;
    QLabel *StatusPanel0 = nullptr;  // "记录数"
    QLabel *StatusPanel1 = nullptr;  // the record count

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool FormClose();
    void EnableRateTools(bool enabled);
    void SetupRateCodeColumns(TDBGridEh *grid);
    void openAreaTable(TDBGridEh *grid, const QString &table, const QString &index);
    void normaliseDefaultPage();
    bool isRateCodeField(const TField *field) const;

    QList<QWidget *> m_pages;
    TDBGridEh *m_rateGrid = nullptr;      // the grid whose rate-code columns are hooked
    TDataSource *m_currentSource = nullptr;
    QList<QPair<TDataSource *, std::function<void(TDataSource *)>>> m_savedHandlers;
    bool m_closed = false;
};

extern TfrmSheZhiFeiLv *frmSheZhiFeiLv;

// Opens the tariff window (one at a time) as an MDI child of owner's main window.
TfrmSheZhiFeiLv *ShowSheZhiFeiLv(QWidget *owner);

} // namespace wdorn
