#pragma once
// "房态图": the room-status board of the guest-room edition. Every room is a tile in the colours,
// font and glyphs of its state (TFangTaiColor); the tool bar and a room's context menu offer the
// front desk's actions by the room's state: check-in, the running bill, room change, other charges,
// deposits, checkout and the room state. Below the board the register of the guests in the house.
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QTimer;
class QToolButton;
class QMenu;

namespace wdorn {

class TDBGridEh;
class TfrmFrontDeskInput;
class TRoomOption;
struct TRoomTile;

class TfrmFangTaiTu : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFangTaiTu(QWidget *owner = nullptr);
    ~TfrmFangTaiTu() override;

    // Reloads the rooms (when anything changed) and the register.
    void RefreshRooms();
    // The selected room ("" for none) and selecting one.
    QString SelectedRoom() const;
    bool SelectRoom(const QString &room);

    // The actions on the selected room; each checks its right first. The forms open window-modal and
    // are returned (null when refused); the bill opens in the preview.
    TfrmFrontDeskInput *CheckIn();
    void ShowBill();
    TfrmFrontDeskInput *ChangeRoom();
    TfrmFrontDeskInput *OtherCharge();
    TfrmFrontDeskInput *Deposit();
    TfrmFrontDeskInput *CheckOut();
    TfrmFrontDeskInput *RoomState();

    // The actions the selected room's state offers, in menu order.
    QList<QToolButton *> OfferedActions() const;
    // Builds the context menu of the selected room.
    QMenu *BuildRoomMenu(QWidget *parent) const;

    QListWidget *Board = nullptr;
    TDBGridEh *DBGrid = nullptr;
    QToolButton *tbnCheckIn = nullptr, *tbnBill = nullptr, *tbnChangeRoom = nullptr, *tbnCharge = nullptr,
                *tbnDeposit = nullptr, *tbnCheckOut = nullptr, *tbnRoomState = nullptr, *tbnRefresh = nullptr,
                *tbnClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void updateActions();
    const TRoomTile *selectedTile() const;
    TfrmFrontDeskInput *openForm(TfrmFrontDeskInput *form);
    void actionDone();

    QList<TRoomTile> *m_tiles;
    QTimer *m_refresh;
    bool m_focusWatched = false;
};

extern TfrmFangTaiTu *frmFangTaiTu;

// Opens the board as a work window, or raises the open one.
TfrmFangTaiTu *ShowFangTaiTu(QWidget *owner);
// Prints (previews) a bill with the calls of its stay.
void ShowRoomBill(const TRoomOption &bill, bool checkedOut);

} // namespace wdorn
