/*
 * Shows the hotel's rooms as a board of coloured tiles and starts the front-desk work for the
 * selected room, from check-in to check-out. RefreshRooms reads the tiles into one shared list;
 * the board's items carry indexes into it, which the delegate and selectedTile resolve. The
 * selected tile decides which buttons OfferedActions enables, and a double click or the room menu
 * presses those same buttons. Most actions copy what they need from the tile, open a window-modal
 * form and give it a step that does the database work. Acceptance of a form leads back to
 * RefreshRooms.
 */
#include "hotel/ui/frmfangtaitu.h"

#include "admin/loginuser.h"
#include "app/traceinfo.h"
#include "billing/ui/billingforms.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "hotel/fangtaicolor.h"
#include "hotel/frontdesk.h"
#include "hotel/quonthread.h"
#include "hotel/roombillreport.h"
#include "hotel/ui/frmfrontdeskinput.h"
#include "platform/report.h"
#include "platform/vlexception.h"
#include "reports/ui/pfrmpreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSqlQuery>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace wdorn {

// The open board, or null when there is none. The constructor sets it and the destructor clears
// it; ShowFangTaiTu hands it to ShowOneWorkWindow.
TfrmFangTaiTu *frmFangTaiTu = nullptr;

namespace {

constexpr int kTileRole = Qt::UserRole + 1;  // index into the tiles

// The right of the board itself, which its actions check again.
const QString kBoardRight = QStringLiteral("NFangTaiTu");
const QString kBoardCaption = QStringLiteral("房态图");

bool checkRight(const QString &right, const QString &caption)
{
    return LoginUser().CheckRight(right, caption);
}

// A Windows colour value (blue in the high byte; system colours with the top byte set).
QColor windowsColor(int value)
{
    // The tooltip background has no RGB bytes of its own, so it comes from the application's
    // palette before the bytes are taken apart.
    if (value == TFangTaiColor::clInfoBk)
        return QApplication::palette().color(QPalette::ToolTipBase);
    const auto v = quint32(value);
    // Red is the low byte, the reverse of Qt's usual RRGGBB order: 0x00FF8000 gives red 0, green
    // 128, blue 255.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Turns a stored Windows font into a Qt font sized in pixels. The sign of the height is dropped
// and 8 pixels is the floor, so -12 gives 12 and 0 gives 8. Weights from 600 up become bold;
// lighter ones stay normal.
QFont logFont(const TLogFont &f)
{
    QFont font(reportFontFamily(f.FaceName()));
    font.setPixelSize(std::max(8, std::abs(f.Height())));
    if (f.Weight() >= 600)
        font.setBold(true);
    return font;
}

struct StateLook {
    QColor back, text;
    QFont font;
};

// Picks the colours and font for a room state. The empty-room look also serves a state that has no
// case here, so a new state needs its own case to stand out on the board.
StateLook lookOf(const TFangTaiColor &c, int state)
{
    switch (state) {
    case rsSanKe: return {windowsColor(c.SanKeColor), windowsColor(c.SanKeFontColor), logFont(c.SanKeFont)};
    case rsTuanDui: return {windowsColor(c.TuanDuiColor), windowsColor(c.TuanDuiFontColor), logFont(c.TuanDuiFont)};
    case rsRepair: return {windowsColor(c.RepairColor), windowsColor(c.RepairFontColor), logFont(c.RepairFont)};
    case rsZiYong: return {windowsColor(c.ZiYongColor), windowsColor(c.ZiYongFontColor), logFont(c.ZiYongFont)};
    case rsWaitClean:
        return {windowsColor(c.WaitCleanColor), windowsColor(c.WaitCleanFontColor), logFont(c.WaitCleanFont)};
    default: return {windowsColor(c.EmptyColor), windowsColor(c.EmptyFontColor), logFont(c.EmptyFont)};
    }
}

// Paints a room: its state's colour, font colour and font, the border (the selection's colour when
// selected) and the glyphs: a clock for an hour room, a lock when its phones are barred, an open
// lock when let with open phones.
class RoomTileDelegate : public QStyledItemDelegate {
public:
    // The list belongs to the board widget and the delegate only borrows it. RefreshRooms assigns
    // new contents to the same list object, so this pointer stays valid across refreshes and must
    // not be replaced by a pointer to another list.
    RoomTileDelegate(const QList<TRoomTile> *tiles, QObject *parent) : QStyledItemDelegate(parent), m_tiles(tiles) {}

    // Four pixels less each way than the 116 by 68 grid cell set in the constructor, which leaves
    // a gap between tiles. Change the two together.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {112, 64}; }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int i = index.data(kTileRole).toInt();
        // An index that does not fit the current list paints nothing instead of reading past its
        // end.
        if (i < 0 || i >= m_tiles->size())
            return;
        const TRoomTile &t = m_tiles->at(i);
        // Built-in colours stand in while the data module or its colour settings are missing, so
        // the board can still paint.
        static const TFangTaiColor defaults;
        const TFangTaiColor &colors = dmtolm && dmtolm->FangTaiColor() ? *dmtolm->FangTaiColor() : defaults;
        const StateLook look = lookOf(colors, t.RoomState);
        const QRect r = option.rect.adjusted(3, 3, -3, -3);
        p->save();
        p->fillRect(r, look.back);
        const bool selected = option.state & QStyle::State_Selected;
        p->setPen(QPen(windowsColor(selected ? colors.SelBorderColor : colors.BorderColor), selected ? 3 : 1));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        if (selected) {
            p->setPen(QPen(Qt::black, 1, Qt::DotLine));
            p->drawRect(r.adjusted(3, 3, -4, -4));
        }
        // The room number is drawn 4 pixels larger than the state's font and in bold: a 12 pixel
        // font gives a 16 pixel number. The second line, starting 26 pixels down, returns to the
        // plain font and shows the guest for a let room or the state's text otherwise.
        QFont big = look.font;
        big.setPixelSize(look.font.pixelSize() + 4);
        big.setBold(true);
        p->setPen(look.text);
        p->setFont(big);
        p->drawText(r.adjusted(6, 4, -6, 0), Qt::AlignLeft | Qt::AlignTop, t.RoomNum);
        p->setFont(look.font);
        const QString second = t.let ? t.guest : RoomStateText(t.RoomState);
        p->drawText(r.adjusted(6, 26, -6, -4), Qt::AlignLeft | Qt::AlignTop, second);
        int x = r.right() - 18;
        // Draws glyphs from the right edge inwards, 18 pixels apart. The position moves on even
        // when the image is missing, so a following glyph keeps its place.
        auto glyph = [&](const QImage &img) {
            if (!img.isNull())
                p->drawImage(QPoint(x, r.top() + 4), img);
            x -= 18;
        };
        if (t.let && t.DialRight == 3)
            glyph(colors.LockGlyph);
        else if (t.let)
            glyph(colors.NoLockGlyph);
        p->restore();
    }

private:
    const QList<TRoomTile> *m_tiles;
};

QString money(double v)
{
    return RoomBillMoneyText(v);
}

} // namespace

TfrmFangTaiTu::TfrmFangTaiTu(QWidget *owner) : QWidget(owner), m_tiles(new QList<TRoomTile>)
{
    frmFangTaiTu = this;
    setObjectName(QStringLiteral("frmFangTaiTu"));
    setWindowTitle(QStringLiteral("房态图"));

    auto *toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Ties a toolbar button's member pointer to its object name, text and action. The reference
    // lets the loop below fill in the member itself, and the order of the table is the order on
    // the toolbar.
    struct Def {
        QToolButton *&button;
        const char *name;
        QString text;
        std::function<void()> run;
    };
    const Def defs[] = {
        {tbnCheckIn, "tbnCheckIn", QStringLiteral("入住登记"), [this] { CheckIn(); }},
        {tbnBill, "tbnBill", QStringLiteral("客房帐单"), [this] { ShowBill(); }},
        {tbnChangeRoom, "tbnChangeRoom", QStringLiteral("换房"), [this] { ChangeRoom(); }},
        {tbnCharge, "tbnCharge", QStringLiteral("旅客消费"), [this] { OtherCharge(); }},
        {tbnDeposit, "tbnDeposit", QStringLiteral("旅客押金"), [this] { Deposit(); }},
        {tbnCheckOut, "tbnCheckOut", QStringLiteral("结帐"), [this] { CheckOut(); }},
        {tbnRoomState, "tbnRoomState", QStringLiteral("设置房态"), [this] { RoomState(); }},
        {tbnRefresh, "tbnRefresh", QStringLiteral("刷新"), [this] { RefreshRooms(); }},
        {tbnClose, "tbnClose", QStringLiteral("关闭窗口"), [this] { close(); }},
    };
    for (const Def &d : defs) {
        auto *b = new QToolButton(toolBar);
        b->setObjectName(QLatin1String(d.name));
        b->setText(d.text);
        // Clicking a button leaves the keyboard focus on the rooms, so typing a room number keeps
        // working after an action.
        b->setFocusPolicy(Qt::NoFocus);
        toolBar->addWidget(b);
        // The action is copied into the connection because the table is local to the constructor
        // and is gone by the time a button is clicked.
        connect(b, &QToolButton::clicked, this, [run = d.run] { RunGuarded(run); });
        d.button = b;
    }

    Board = new QListWidget(this);
    Board->setObjectName(QStringLiteral("Board"));
    Board->setViewMode(QListView::IconMode);
    Board->setResizeMode(QListView::Adjust);
    Board->setMovement(QListView::Static);
    Board->setUniformItemSizes(true);
    Board->setGridSize(QSize(116, 68));
    Board->setSelectionMode(QAbstractItemView::SingleSelection);
    Board->setItemDelegate(new RoomTileDelegate(m_tiles, Board));
    Board->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new selection changes which actions apply, so the buttons are enabled again from the
    // selected tile. The buttons must exist by now, because updateActions uses them unchecked.
    connect(Board, &QListWidget::currentRowChanged, this, [this] { updateActions(); });
    // The room under the pointer becomes current first, since the menu is built from the selected
    // tile and would otherwise offer the actions of the room selected before. A null position
    // opens the menu at the centre of the current room.
    connect(Board, &QListWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QListWidgetItem *item = Board->itemAt(pos))
            Board->setCurrentItem(item);
        QMenu *menu = BuildRoomMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QRect current = Board->visualItemRect(Board->currentItem() ? Board->currentItem() : nullptr);
        menu->popup(Board->viewport()->mapToGlobal(pos.isNull() ? current.center() : pos));
    });
    // Runs the first action offered: the bill for a let room, check-in for an empty one, the room
    // state for the rest. The order in OfferedActions therefore decides what a double click does.
    connect(Board, &QListWidget::itemDoubleClicked, this, [this] {
        const QList<QToolButton *> offered = OfferedActions();
        if (!offered.isEmpty())
            offered.first()->click();
    });

    DBGrid = new TDBGridEh(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    if (dmtolm)
        DBGrid->SetDataSource(dmtolm->FindDataSource(QStringLiteral("dszhusudengji")));

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Board);
    split->addWidget(DBGrid);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(toolBar);
    outer->addWidget(split, 1);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(3000);
    connect(m_refresh, &QTimer::timeout, this, [this] {
        try {
            RefreshRooms();
        } catch (const std::exception &) {
            // A busy or lost connection: the next round tries again.
        }
    });
    setFocusProxy(Board);
    // The first load comes after the buttons, the board and the grid exist, because it fills or
    // reads all three. The timer starts after it, so its rounds find a complete board.
    RefreshRooms();
    m_refresh->start();
    CreateTraceInfo(this);
}

// Closes the grid's data set and frees the tile list. The board and its delegate are child objects
// that go later, in the QWidget destructor, so nothing there may read the list.
TfrmFangTaiTu::~TfrmFangTaiTu()
{
    if (TDataSet *ds = DBGrid ? DBGrid->DataSet() : nullptr)
        ds->Close();
    // From here on selectedTile and the delegate's pointer are unusable.
    delete m_tiles;
    if (frmFangTaiTu == this)
        frmFangTaiTu = nullptr;
}

void TfrmFangTaiTu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The rooms take the keys when the board opens and whenever it comes to the front again:
    // typing a room number selects a room, the menu key opens its actions. Not on every show: the
    // work area hides and shows the board when another work window (a bill's preview) takes its
    // place, and taking the focus then would pull the board back over that window.
    if (m_focusWatched)
        return;
    m_focusWatched = true;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // Reacts to the change from inactive to active and not to other state changes, such as
        // maximizing a window that is already in front.
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
            if (!(before & Qt::WindowActive) && (now & Qt::WindowActive))
                Board->setFocus(Qt::ActiveWindowFocusReason);
        });
    }
    // Waits for the event loop so that the show and the activation of the sub-window have run
    // their course. Focus is then taken if the board stands outside a work area or is its active
    // window.
    QTimer::singleShot(0, Board, [this] {
        auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
        if (!sub || !sub->mdiArea() || sub->mdiArea()->activeSubWindow() == sub)
            Board->setFocus(Qt::OtherFocusReason);
    });
}

void TfrmFangTaiTu::closeEvent(QCloseEvent *event)
{
    m_refresh->stop();
    // Closing normally just hides a widget. Set before the base class handles the event, this
    // attribute makes the close destroy the board, and the destructor then clears frmFangTaiTu so
    // that a new board can be made.
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget::closeEvent(event);
}

// Reads the rooms again and rebuilds the board if something differs. Called by the timer, the
// refresh button, accepted forms and the constructor, so it has to keep the operator's selection.
void TfrmFangTaiTu::RefreshRooms()
{
    const QList<TRoomTile> tiles = ListRoomTiles();
    bool same = tiles.size() == m_tiles->size();
    // Tiles are compared by position, so a room added, removed or moved counts as a change. On a
    // quiet round the items stay untouched, which spares the selection and scroll position from a
    // rebuild at each three-second tick.
    for (qsizetype i = 0; same && i < tiles.size(); ++i) {
        const TRoomTile &a = tiles[i], &b = m_tiles->at(i);
        same = a.RoomNum == b.RoomNum && a.RoomState == b.RoomState && a.let == b.let && a.guest == b.guest
            && a.DialRight == b.DialRight && a.depositControl == b.depositControl;
    }
    if (!same) {
        // Must be read before the list is replaced: the current item holds an index into the old
        // list. If a room is inserted ahead of it, old index 4 would point at a different room in
        // the new list.
        const QString selected = SelectedRoom();
        *m_tiles = tiles;
        Board->clear();
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            // The delegate does not draw this text, but the list's keyboard search matches against
            // its start. The room number has to come first for typed numbers to find a room.
            auto *item = new QListWidgetItem(tiles[i].RoomNum + QLatin1Char(' ') + RoomStateText(tiles[i].RoomState), Board);
            item->setData(kTileRole, int(i));
            item->setToolTip(QStringLiteral("%1  %2  %3").arg(tiles[i].RoomNum, tiles[i].kfDengJi, RoomStateText(tiles[i].RoomState)));
        }
        // The first room is selected when the earlier one is gone or nothing was selected, as on
        // the first load.
        if (!SelectRoom(selected) && Board->count() > 0)
            Board->setCurrentRow(0);
        // The grid follows the board: it is reloaded when the tiles have changed, and opened the
        // first time if its data set is still closed.
        if (TDataSet *ds = DBGrid->DataSet()) {
            if (ds->Active())
                RefreshDataSet(ds);
            else
                ds->Open();
        }
    }
    updateActions();
}

QString TfrmFangTaiTu::SelectedRoom() const
{
    const TRoomTile *t = selectedTile();
    return t ? t->RoomNum : QString();
}

// Makes a room current by its number, ignoring case and surrounding spaces in the argument.
// Returns false for an empty number or one not on the board, and leaves the selection as it was.
bool TfrmFangTaiTu::SelectRoom(const QString &room)
{
    if (room.isEmpty())
        return false;
    for (int row = 0; row < Board->count(); ++row) {
        const int i = Board->item(row)->data(kTileRole).toInt();
        if (m_tiles->at(i).RoomNum.compare(room.trimmed(), Qt::CaseInsensitive) == 0) {
            Board->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// Resolves the current item to its tile, or null without a selection or with an index outside the
// list. The pointer goes into the shared list, which a refresh may overwrite, so callers that open
// a form copy the values they need and do not keep the pointer.
const TRoomTile *TfrmFangTaiTu::selectedTile() const
{
    const QListWidgetItem *item = Board ? Board->currentItem() : nullptr;
    if (!item)
        return nullptr;
    const int i = item->data(kTileRole).toInt();
    return i >= 0 && i < m_tiles->size() ? &m_tiles->at(i) : nullptr;
}

// The one place that decides which actions suit the selected room. A let room is recognised by its
// let flag before its state is looked at. The order counts too: it is the order of the menu, and
// the first entry is the double-click action.
QList<QToolButton *> TfrmFangTaiTu::OfferedActions() const
{
    const TRoomTile *t = selectedTile();
    if (!t)
        return {};
    if (t->let)
        return {tbnBill, tbnChangeRoom, tbnCharge, tbnDeposit, tbnCheckOut};
    if (t->RoomState == rsEmpty)
        return {tbnCheckIn, tbnRoomState};
    return {tbnRoomState};
}

// Menu entries press the toolbar buttons and do not call the actions directly, so they take the
// same RunGuarded path, and an entry whose button has since been disabled does nothing.
QMenu *TfrmFangTaiTu::BuildRoomMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("RoomMenu"));
    for (QToolButton *b : OfferedActions())
        menu->addAction(b->text(), b, &QToolButton::click);
    return menu;
}

void TfrmFangTaiTu::updateActions()
{
    const QList<QToolButton *> offered = OfferedActions();
    // Refresh and close are left out because they do not depend on a room and stay enabled.
    for (QToolButton *b : {tbnCheckIn, tbnBill, tbnChangeRoom, tbnCharge, tbnDeposit, tbnCheckOut, tbnRoomState})
        b->setEnabled(offered.contains(b));
}

// Shows an action's form without waiting for it; the method returns while the form is still open
// and the timer goes on refreshing. Handlers that a caller connects to accepted before this call
// run ahead of actionDone, which ChangeRoom relies on.
TfrmFrontDeskInput *TfrmFangTaiTu::openForm(TfrmFrontDeskInput *form)
{
    connect(form, &QDialog::accepted, this, [this] { actionDone(); });
    form->setWindowModality(Qt::WindowModal);
    form->show();
    return form;
}

void TfrmFangTaiTu::actionDone()
{
    RunGuarded([this] { RefreshRooms(); });
}

// Opens the check-in form for an empty room and returns null if the selection, the room's state or
// the operator's right does not allow it. Everything entered is collected and checked in the step,
// which ends in CheckInGuest.
TfrmFrontDeskInput *TfrmFangTaiTu::CheckIn()
{
    const TRoomTile *tile = selectedTile();
    if (!tile || tile->let || tile->RoomState != rsEmpty || !checkRight(kBoardRight, kBoardCaption))
        return nullptr;
    // A full copy, because the form outlives this call and a refresh may overwrite the tile in the
    // meantime.
    const TRoomTile room = *tile;
    auto *form = new TfrmFrontDeskInput(this, QStringLiteral("入住登记"));
    form->setObjectName(QStringLiteral("frmRuZhuDengJi"));
    form->AddNote(QStringLiteral("房间号"), QStringLiteral("%1  %2  标准房价 %3").arg(room.RoomNum, room.kfDengJi, money(room.RoomPrice)));

    // Reservations, groups and agreement customers to check in from.
    QStringList reservations{QStringLiteral("无")}, groups{QStringLiteral("散客")}, customers{QString()};
    // These numbers run parallel to the choice texts, with 0 for the leading "none" entry.
    // Reservations 7 and 9 give {0, 7, 9}, so choice 2 stands for reservation 9. An index outside
    // the list also yields 0, which means no reservation or team.
    QList<int> reservationNumbers{0}, teamNumbers{0};
    {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select ydNumber, JDDX from YuDingInfo order by ydNumber "));
        while (q.next()) {
            reservationNumbers << q.value(0).toInt();
            reservations << QStringLiteral("%1 %2").arg(q.value(0).toInt()).arg(q.value(1).toString().trimmed());
        }
        QSqlQuery g = SqlFunc->OpenQuery(QStringLiteral(" select Tuandui_id, JDDX from TuanDuiHuiYiDengJi order by Tuandui_id "));
        while (g.next()) {
            teamNumbers << g.value(0).toInt();
            groups << QStringLiteral("%1 %2").arg(g.value(0).toInt()).arg(g.value(1).toString().trimmed());
        }
        SqlFunc->FillStrings(QStringLiteral(" select AgreementCode from AgreementCustomer order by AgreementCode "),
                             QStringLiteral("AgreementCode"), customers);
    }
    form->AddChoice("Reservation", QStringLiteral("预定"), reservations);
    form->AddChoice("Team", QStringLiteral("团队"), groups);
    QComboBox *agreement = form->AddChoice("AgreementCode", QStringLiteral("会员(协议)编号"), customers);
    form->AddText("LvKeName", QStringLiteral("旅客姓名"));
    form->AddChoice("Sex", QStringLiteral("性别"), {QStringLiteral("男"), QStringLiteral("女")});
    form->AddChoice("GuestKind", QStringLiteral("旅客类别"), g_GuestKindDesc);
    form->AddText("zjMingCheng", QStringLiteral("证件名称"), QStringLiteral("身份证"));
    form->AddText("zjNumber", QStringLiteral("证件号码"));
    form->AddText("gnAddress", QStringLiteral("单位或地址"));
    form->AddChoice("RentStyle", QStringLiteral("出租方式"), g_RentStyleDesc);
    QDoubleSpinBox *price = form->AddMoney("FangJia", QStringLiteral("优惠房价"), room.RoomPrice);
    form->AddMoney("YaJin", QStringLiteral("押金"));
    form->AddChoice("YaJinStyle", QStringLiteral("押金方式"), PaymentStyleNames());
    const bool depositControl = DepositControlOffered();
    if (depositControl)
        form->AddCheck("bYaJinControl", QStringLiteral("押金控制"));
    form->AddChoice("DialRight", QStringLiteral("拨号权限"), DialRightChoices());

    // The price the room or the agreement gives; typing another needs the right to change prices.
    auto offeredPrice = std::make_shared<double>(room.RoomPrice);
    // A new agreement code looks up its price for this room's grade and puts it in the price box,
    // replacing what was typed. Without a code or a matching row the room's own price returns. For
    // a room at 300 with an agreement price of 240, the offered price becomes 240.
    connect(agreement, &QComboBox::currentTextChanged, form, [room, price, offeredPrice](const QString &code) {
        double p = room.RoomPrice;
        if (!code.trimmed().isEmpty()) {
            TvlSqlParams params;
            params.add(QStringLiteral("code"), code.trimmed()).add(QStringLiteral("level"), room.kfDengJi);
            QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select FangJia from AgreementRoomPrice where AgreementCode = :code "
                                                            " and RoomLevel = :level "),
                                             params);
            if (q.next())
                p = q.value(0).toDouble();
        }
        *offeredPrice = p;
        price->setValue(p);
    });
    // Checks come before CheckInGuest, so a throw leaves the step before anything is booked. The
    // server time is read when the step runs, not when the form opens, so a form left open does
    // not backdate the arrival.
    form->SetStep([form, room, offeredPrice, reservationNumbers, teamNumbers, depositControl] {
        TRoomOption rec;
        rec.RoomNum = room.RoomNum;
        rec.RentStyle = form->ChoiceIndex("RentStyle");
        rec.FangJia = form->Money("FangJia");
        rec.HourLimit = room.HourLimit;
        rec.sdHour = room.sdHour;
        rec.sdPrice = room.sdPrice;
        rec.PricePerHour = room.PricePerHour;
        // The tick box exists only when deposit control is offered, so the flag is tested before
        // the box is asked for.
        rec.bYaJinControl = depositControl && form->Checked("bYaJinControl");
        rec.DialRight = form->ChoiceIndex("DialRight");
        rec.AgreementCode = form->ChoiceText("AgreementCode");
        rec.Guest.LvKeName = form->Text("LvKeName");
        rec.Guest.Sex = form->ChoiceText("Sex");
        rec.Guest.GuestKind = form->ChoiceIndex("GuestKind");
        rec.Guest.zjMingCheng = form->Text("zjMingCheng");
        rec.Guest.zjNumber = form->Text("zjNumber");
        rec.Guest.gnAddress = form->Text("gnAddress");
        const int reservation = reservationNumbers.value(form->ChoiceIndex("Reservation"));
        if (reservation > 0) {
            // The reservation is read again here, since the list was filled when the form opened.
            // If it has been deleted since, the guest is checked in without it.
            QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select * from YuDingInfo where ydNumber = :n "),
                                             TvlSqlParams().add(QStringLiteral("n"), reservation));
            if (q.next()) {
                rec.ydNumber = reservation;
                rec.JDDX = q.value(QStringLiteral("JDDX")).toString().trimmed();
                rec.SalesMan = q.value(QStringLiteral("SalesMan")).toString().trimmed();
                rec.jzDanWei = q.value(QStringLiteral("jzDanWei")).toString().trimmed();
                rec.jzStyle = q.value(QStringLiteral("jzStyle")).toString().trimmed();
                rec.LeaveDate = db::variantToDateTime(q.value(QStringLiteral("LeaveDate")));
                // A code chosen on the form wins over the one in the reservation.
                if (rec.AgreementCode.isEmpty())
                    rec.AgreementCode = q.value(QStringLiteral("AgreementCode")).toString().trimmed();
            }
        }
        // Runs after the reservation on purpose: a chosen team replaces the reservation's JDDX.
        // The text after the first space is taken, so "15 Spring Tour" gives "Spring Tour".
        // Without a team, an empty JDDX falls back to the guest's name.
        const int team = teamNumbers.value(form->ChoiceIndex("Team"));
        if (team > 0) {
            rec.Tuandui_id = team;
            rec.JDDX = form->ChoiceText("Team").section(QLatin1Char(' '), 1);
        } else if (rec.JDDX.isEmpty()) {
            rec.JDDX = rec.Guest.LvKeName.isEmpty() ? QStringLiteral("散客") : rec.Guest.LvKeName;
        }
        const double deposit = form->Money("YaJin");
        // A guest of a team may be checked in without a name; others may not.
        if (rec.Guest.LvKeName.isEmpty() && team == 0)
            throw Exception(QStringLiteral("请输入旅客姓名。"));
        // The margin absorbs floating-point noise but still catches one hundredth: 240.00 against
        // 240.01 differs by 0.01 and needs the right to change prices.
        if (std::abs(rec.FangJia - *offeredPrice) > 0.004
            && !checkRight(QStringLiteral("XiuGaiFangJia"), QStringLiteral("修改房价")))
            throw Exception(QStringLiteral("没有修改房价的权限，房价应为 %1。").arg(money(*offeredPrice)));
        // A zero deposit needs no right, so operators without it can still check guests in.
        if (deposit > 0 && !checkRight(QStringLiteral("NLvKeYaJin"), QStringLiteral("登记旅客押金")))
            throw Exception(QStringLiteral("没有登记旅客押金的权限。"));
        CheckInGuest(rec, deposit, form->ChoiceText("YaJinStyle"), dmConnect->GetServerDateTime());
    });
    return openForm(form);
}

void ShowRoomBill(const TRoomOption &bill, bool checkedOut)
{
    // The report lives on the stack until this function returns, so PreviewReport must be done
    // with the pointer by then.
    TpRoomBill report(bill, ListStayCalls(bill), checkedOut);
    PreviewReport(&report);
}

void TfrmFangTaiTu::ShowBill()
{
    const TRoomTile *tile = selectedTile();
    if (!tile || !tile->let || !checkRight(kBoardRight, kBoardCaption))
        return;
    TRoomOption bill;
    // The tile may be a few seconds old and the guest already gone, so the stay is looked up
    // afresh and its absence is reported.
    if (!RunningBill(tile->RoomNum, dmConnect->GetServerDateTime(), bill))
        throw Exception(QStringLiteral("%1 房间没有在住旅客。").arg(tile->RoomNum));
    LogFrontDeskAction(QStringLiteral("客房帐单, 房间 %1, 流水号 %2.").arg(bill.RoomNum).arg(bill.djlsh));
    ShowRoomBill(bill, false);
}

// Moves the guest of a let room into one of the rooms shown as empty. The choices and their prices
// are taken from the tiles once, when the form opens.
TfrmFrontDeskInput *TfrmFangTaiTu::ChangeRoom()
{
    const TRoomTile *tile = selectedTile();
    if (!tile || !tile->let || !checkRight(kBoardRight, kBoardCaption))
        return nullptr;
    const QString room = tile->RoomNum;
    QStringList free;
    QList<double> prices;
    for (const TRoomTile &t : *m_tiles) {
        if (!t.let && t.RoomState == rsEmpty) {
            // Both lists grow together, so the index chosen in the form finds the price of the
            // same room.
            free << t.RoomNum;
            prices << t.RoomPrice;
        }
    }
    if (free.isEmpty())
        throw Exception(QStringLiteral("没有空房可以换入。"));
    auto *form = new TfrmFrontDeskInput(this, QStringLiteral("换房"));
    form->setObjectName(QStringLiteral("frmHuanFang"));
    form->AddNote(QStringLiteral("原房间"), room);
    QComboBox *target = form->AddChoice("NewRoom", QStringLiteral("换入房间"), free);
    QDoubleSpinBox *price = form->AddMoney("FangJia", QStringLiteral("优惠房价"), prices.value(0));
    form->AddMoney("HuanFangFei", QStringLiteral("换房费"));
    form->AddText("HuanFangMemo", QStringLiteral("备注"));
    // Choosing another room puts that room's price in the box, replacing what was typed.
    connect(target, &QComboBox::currentIndexChanged, form, [price, prices](int i) { price->setValue(prices.value(i)); });
    form->SetStep([form, room, prices] {
        // The typed price is measured against the target room's price, not the price the guest
        // paid in the old room.
        const double offered = prices.value(form->ChoiceIndex("NewRoom"));
        if (std::abs(form->Money("FangJia") - offered) > 0.004
            && !checkRight(QStringLiteral("XiuGaiFangJia"), QStringLiteral("修改房价")))
            throw Exception(QStringLiteral("没有修改房价的权限，房价应为 %1。").arg(money(offered)));
        // The qualifier is needed: inside this class the plain name would find the member that
        // opens the form and not the function that makes the change.
        wdorn::ChangeRoom(room, form->ChoiceText("NewRoom"), form->Money("FangJia"), form->Money("HuanFangFei"),
                          form->Text("HuanFangMemo"), dmConnect->GetServerDateTime());
    });
    QPointer<TfrmFangTaiTu> self(this);
    // Connected before openForm, so it runs before the refresh. It selects the target room on the
    // old tiles, and RefreshRooms then carries that selection over to the rebuilt board.
    connect(form, &QDialog::accepted, this, [self, form] {
        if (self)
            self->SelectRoom(form->ChoiceText("NewRoom"));
    });
    return openForm(form);
}

TfrmFrontDeskInput *TfrmFangTaiTu::OtherCharge()
{
    const TRoomTile *tile = selectedTile();
    if (!tile || !tile->let || !checkRight(QStringLiteral("NLvKeXiaoFei"), QStringLiteral("登记旅客消费")))
        return nullptr;
    const QString room = tile->RoomNum;
    auto *form = new TfrmFrontDeskInput(this, QStringLiteral("旅客消费"));
    form->setObjectName(QStringLiteral("frmQiTaShouFei"));
    form->AddNote(QStringLiteral("房间号"), room);
    form->AddText("xfMingCheng", QStringLiteral("消费名称"));
    form->AddMoney("xfMoney", QStringLiteral("消费金额"));
    form->SetStep([form, room] {
        AddOtherCharge(room, form->Text("xfMingCheng"), form->Money("xfMoney"), dmConnect->GetServerDateTime());
    });
    return openForm(form);
}

// Takes a further deposit for a let room. For a stay under deposit control the form also asks
// which dialling right to restore.
TfrmFrontDeskInput *TfrmFangTaiTu::Deposit()
{
    const TRoomTile *tile = selectedTile();
    if (!tile || !tile->let || !checkRight(QStringLiteral("NLvKeYaJin"), QStringLiteral("登记旅客押金")))
        return nullptr;
    const QString room = tile->RoomNum;
    auto *form = new TfrmFrontDeskInput(this, QStringLiteral("旅客押金"));
    form->setObjectName(QStringLiteral("frmYaJin"));
    form->AddNote(QStringLiteral("房间号"), room);
    form->AddMoney("YaJin", QStringLiteral("押金"));
    form->AddChoice("YaJinStyle", QStringLiteral("押金方式"), PaymentStyleNames());
    // A room under deposit control may be barred by the time the deposit is taken (the register row
    // says so, not the tile): it opens again only with the right chosen here, once the deposit covers
    // its bill. The stay's own right comes first: the one it had before the bar, or the one it has.
    TRoomOption row;
    const bool controlled = LoadRoomOptionByRoom(row, room, QStringLiteral("RuZhuDengJi")) && row.bYaJinControl;
    // The list is cut before the barred right, so barring cannot be picked as the right to reopen
    // with. The position in the list serves as the right's value, so its order must follow those
    // values.
    if (controlled)
        form->AddChoice("DialRight", QStringLiteral("重新开通的拨号权限"), DialRightChoices().mid(0, kBarredDialRight),
                        StayOpenRight(row));
    form->SetStep([form, room, controlled] {
        // A barred stay whose earlier right is not known offers none: the operator picks one.
        if (controlled && form->ChoiceIndex("DialRight") < 0)
            throw Exception(QStringLiteral("请选择重新开通的拨号权限。"));
        // Without deposit control the choice does not exist on the form, and kKeepDialRight is
        // passed in its place.
        AddDeposit(room, form->Money("YaJin"), form->ChoiceText("YaJinStyle"), dmConnect->GetServerDateTime(),
                   controlled ? form->ChoiceIndex("DialRight") : kKeepDialRight);
    });
    return openForm(form);
}

// Shows the bill as it stands now and settles it when the form is confirmed. The amounts in the
// notes belong to the moment of opening; the bill that is printed is the one CheckOutGuest
// returns.
TfrmFrontDeskInput *TfrmFangTaiTu::CheckOut()
{
    const TRoomTile *tile = selectedTile();
    if (!tile || !tile->let || !checkRight(kBoardRight, kBoardCaption))
        return nullptr;
    const QString room = tile->RoomNum;
    TRoomOption bill;
    if (!RunningBill(room, dmConnect->GetServerDateTime(), bill))
        throw Exception(QStringLiteral("%1 房间没有在住旅客。").arg(room));
    auto *form = new TfrmFrontDeskInput(this, QStringLiteral("结帐"));
    form->setObjectName(QStringLiteral("frmJieZhang"));
    form->AddNote(QStringLiteral("房间号"), QStringLiteral("%1  %2").arg(room, bill.JDDX));
    form->AddNote(QStringLiteral("结帐金额"), money(bill.jzMoney));
    form->AddNote(QStringLiteral("押金"), money(bill.YaJin));
    form->AddNote(QStringLiteral("应补金额"), money(bill.YingBu));
    const QStringList styles = PaymentStyleNames();
    // The stay's agreed payment style is preselected. A style missing from the list gives index
    // -1, which is raised to 0, the first style.
    form->AddChoice("jzStyle", QStringLiteral("结帐方式"), styles, std::max<int>(0, int(styles.indexOf(bill.jzStyle))));
    // Carries the settled bill from the step to the printing below, both of which run after this
    // method has returned.
    auto done = std::make_shared<TRoomOption>();
    form->SetStep([form, room, done] {
        *done = CheckOutGuest(room, form->ChoiceText("jzStyle"), dmConnect->GetServerDateTime());
    });
    // The bill is printed once the form has closed and the board shows the room's new state.
    QPointer<TfrmFangTaiTu> self(this);
    connect(form, &QDialog::accepted, this, [self, done] {
        // The zero timer lets the other accepted handlers and the closing of the form finish
        // first. It hangs on the application and not on the board, so the bill still appears if
        // the board is closed in between; the refresh is then skipped.
        QTimer::singleShot(0, qApp, [self, done] {
            if (self)
                self->RefreshRooms();
            RunGuarded([done] { ShowRoomBill(*done, true); });
        });
    });
    return openForm(form);
}

// Sets the state of a room that is not let. A let room is refused here, since its state changes
// through check-out.
TfrmFrontDeskInput *TfrmFangTaiTu::RoomState()
{
    const TRoomTile *tile = selectedTile();
    if (!tile || tile->let || !checkRight(QStringLiteral("NSetFangTai"), QStringLiteral("设置房态")))
        return nullptr;
    const QString room = tile->RoomNum;
    auto *form = new TfrmFrontDeskInput(this, QStringLiteral("设置房态"));
    form->setObjectName(QStringLiteral("frmSetFangTai"));
    form->AddNote(QStringLiteral("房间号"), room);
    // The texts are built in this same order, so the chosen index leads back to the state. A
    // current state not in the list preselects the first entry, the empty room.
    const QList<int> states{rsEmpty, rsRepair, rsZiYong, rsWaitClean};
    QStringList texts;
    for (int s : states)
        texts << RoomStateText(s);
    form->AddChoice("RoomState", QStringLiteral("房态"), texts, std::max<int>(0, int(states.indexOf(tile->RoomState))));
    form->SetStep([form, room, states] { SetRoomState(room, states.value(form->ChoiceIndex("RoomState"))); });
    return openForm(form);
}

TfrmFangTaiTu *ShowFangTaiTu(QWidget *owner)
{
    Q_UNUSED(owner);
    return ShowOneWorkWindow<TfrmFangTaiTu>(frmFangTaiTu);
}

} // namespace wdorn
