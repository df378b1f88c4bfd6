#pragma once
// The extension settings window: the rows of JiXiangPeiZhi in a grid with search, sort, department
// and billing-mode pickers, batch setting, deletion of selected rows and the exchange services of the
// selected extensions. Closing it makes the rating pick up the changes.
#include "billing/vljfclasses.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace wdorn {

class TDBGridEh;
class TDataSource;
class TField;
class ThdgsBase;

class TfrmJiXiangPeiZhi : public QWidget {
    Q_OBJECT
public:
    explicit TfrmJiXiangPeiZhi(QWidget *owner = nullptr);
    ~TfrmJiXiangPeiZhi() override;

    void sbtnApplyClick();
    void sbtnDeleteClick();
    void sbtnCancelClick();
    void sbtnNewClick();
    void sbtnYueTongJiManageClick();
    void sbtnCloseClick();
    void sbtnPhoneServiceClick();
    void sbtnPrintPreviewClick();
    void sbtnRefreshClick();
    void sbtnSelectAllClick();
    void sbtnHelpClick();
    void Edit1Change();
    void DeptButtonClick();
    void JfStyleButtonClick();
    void DBGridJxUsersDblClick();
    void DBGridJxUsersTitleClick(int column);
    void PopupMenu1Popup();
    void BatchMenuItemClick(TField *field);
    void JxUsersStateChange(TDataSource *source);

    // The outcome of the last service run: per extension whether its commands were sent.
    QStringList LastServiceReport() const { return m_serviceReport; }

    TDBGridEh *DBGridJxUsers = nullptr;
    QLineEdit *Edit1 = nullptr;
    QComboBox *ComboBoxFindField = nullptr;
    QToolButton *sbtnApply = nullptr, *sbtnDelete = nullptr, *sbtnCancel = nullptr, *sbtnNew = nullptr,
                *sbtnYueTongJiManage = nullptr, *sbtnClose = nullptr, *sbtnBatset = nullptr, *sbtnPhoneService = nullptr,
                *sbtnPrintPreview = nullptr, *sbtnRefresh = nullptr, *sbtnSelectAll = nullptr, *sbtnHelp = nullptr;
    QMenu *PopupMenu1 = nullptr;
    class TvlMenuMgr *m_menuMgr = nullptr;
    QLabel *StatusPanel0 = nullptr;  // "用户数:"
    QLabel *StatusPanel1 = nullptr;  // the number of rows

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool FormClose();
    void SetupGridColumns();
    bool editRowWith(const std::function<bool(TPhoneUser &)> &pick);

    std::shared_ptr<const ThdgsBase> m_format;
    TPhoneUser m_dialogUser;
    TPhoneUser m_rowUser;
    std::function<void(TDataSource *)> m_savedStateChange;
    QStringList m_serviceReport;
    bool m_closed = false;
};

extern TfrmJiXiangPeiZhi *frmJiXiangPeiZhi;

// Opens the window (one at a time) as an MDI child of the main window.
TfrmJiXiangPeiZhi *ShowJiXiangPeiZhi(QWidget *owner);

} // namespace wdorn
