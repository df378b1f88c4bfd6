/*
 * Lets the operator choose how records are received and edit the settings of reception, saving and
 * forwarding. The chosen mode decides which one of the five reception tabs is visible, and the
 * form inside a tab is created when that tab is first shown. OK stores the mode, checks for setups
 * that would feed forwarded data back into reception, and closes the dialog only if they pass.
 * Every way of closing goes through done, which has the created forms store their settings and
 * then frees them. After an accepted dialog the caller's function restarts the workers.
 */
#include "acquisition/ui/frmdatarecvandforwardopt.h"

#include "acquisition/lptport.h"

#include "acquisition/filereadthread.h"
#include "acquisition/forward.h"
#include "acquisition/jfthread.h"
#include "acquisition/serialcomm.h"
#include "acquisition/ui/frmdatasaveopt.h"
#include "acquisition/ui/frmpbxcmdopt.h"
#include "acquisition/ui/frmforwardserialcomopt.h"
#include "acquisition/ui/frmlptopt.h"
#include "acquisition/ui/frmpbxhdfileopt.h"
#include "acquisition/ui/frmpbxrs232opt.h"
#include "acquisition/ui/frmtcpclientfwdopt.h"
#include "acquisition/ui/frmtcpclientrecvopt.h"
#include "acquisition/ui/frmtcpserverrecvopt.h"
#include "app/traceinfo.h"
#include "app/vlappbase.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"
#include "platform/vlexception.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace wdorn {

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kChooseMode = QStringLiteral("请选择数据接收方式");

void reportException(const std::exception &e)
{
    // The application object comes first; before it exists the message box service is used, and
    // with neither the exception is dropped silently.
    if (vlApp)
        vlApp->HandleException(e);
    else if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("Prompt"), QString::fromUtf8(e.what()), MessageBoxes::Ok,
                    MessageBoxes::Ok);
}

void box(MessageBoxes::Icon icon, const QString &text)
{
    MessageBoxes::instance()->show(icon, kCaption, text, MessageBoxes::Ok, MessageBoxes::Ok);
}

// The device node a port opens, links resolved where the node exists.
QString portDevice(const IvlSerial &port)
{
    // canonicalFilePath is empty for a path that does not exist, so the plain path is returned
    // then. With a link /dev/modem to /dev/ttyS0, both names give /dev/ttyS0 and compare equal in
    // okChecks.
    const QString path = port.DevicePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QWidget *newTab(QTabWidget *pages, const char *name, const QString &caption)
{
    auto *tab = new QWidget(pages);
    tab->setObjectName(QLatin1String(name));
    // tabShown later puts the option form into this layout, so a tab made without one would crash
    // there.
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(0, 0, 0, 0);
    pages->addTab(tab, caption);
    return tab;
}

} // namespace

TfrmDataRecvAndForwardOpt::TfrmDataRecvAndForwardOpt(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmDataRecvAndForwardOpt"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("数据接收及转发设置"));
    QFont f(QStringLiteral("宋体"));
    f.setPointSize(9);
    setFont(f);
    resize(683, 428);

    auto *top = new QVBoxLayout(this);
    auto *panel = new QHBoxLayout;
    panel->addWidget(new QLabel(QStringLiteral("数据接收方式:"), this));
    ComboBoxJfRecvStyle = new QComboBox(this);
    ComboBoxJfRecvStyle->setObjectName(QStringLiteral("ComboBoxJfRecvStyle"));
    panel->addWidget(ComboBoxJfRecvStyle, 1);
    BtnOk = new QPushButton(QStringLiteral("确认"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    // In a QDialog an autoDefault button can be triggered by Enter; it is off here and for Cancel
    // so that Enter in a settings field does not close the dialog through them.
    BtnOk->setAutoDefault(false);
    // The program has no help pages: the button stays, disabled.
    BtnHelp = new QPushButton(QStringLiteral("帮助"), this);
    BtnHelp->setObjectName(QStringLiteral("BtnHelp"));
    BtnHelp->setEnabled(false);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setAutoDefault(false);
    panel->addWidget(BtnOk);
    panel->addWidget(BtnHelp);
    panel->addWidget(BtnCancel);
    top->addLayout(panel);

    PageControlComm = new QTabWidget(this);
    PageControlComm->setObjectName(QStringLiteral("PageControlComm"));
    TabPbxRS232RecvOpt = newTab(PageControlComm, "TabPbxRS232RecvOpt", QStringLiteral("  接收话单的串口参数  "));
    TabLptOpt = newTab(PageControlComm, "TabLptOpt", QStringLiteral("LPT并口直连参数"));
    TabTcpSercerRecvOpt = newTab(PageControlComm, "TabTcpSercerRecvOpt", QStringLiteral(" 作为TCP服务端接收话单 "));
    TabTcpClientRecvOpt = newTab(PageControlComm, "TabTcpClientRecvOpt", QStringLiteral(" 作为TCP客户端接收话单 "));
    TabRecvByReadPbxHdFile = newTab(PageControlComm, "TabRecvByReadPbxHdFile", QStringLiteral("读取交换机端文件话单设置"));
    TabDataSaveOpt = newTab(PageControlComm, "TabDataSaveOpt", QStringLiteral("  数据保存选项  "));
    TabForwardSerialComOpt = newTab(PageControlComm, "TabForwardSerialComOpt", QStringLiteral("   串口转发数据选项   "));
    TabTCPClientFwdOpt = newTab(PageControlComm, "TabTCPClientFwdOpt", QStringLiteral(" TCP客户端转发数据选项 "));
    PageControlComm->tabBar()->setMinimumHeight(25);
    top->addWidget(PageControlComm, 1);

    // These run before the signals are connected, so filling the combo box triggers no handler.
    // For that reason the first tab's form has to be requested by the explicit tabShown call.
    LoadRecvStyles();
    ShowRecvStyleTab();
    tabShown(PageControlComm->currentWidget());
    CreateTraceInfo(this);

    // Exceptions are caught inside the slots because they must not pass through Qt's signal
    // delivery.
    connect(PageControlComm, &QTabWidget::currentChanged, this, [this](int) {
        try {
            tabShown(PageControlComm->currentWidget());
        } catch (const std::exception &e) {
            reportException(e);
        }
    });
    connect(ComboBoxJfRecvStyle, &QComboBox::currentIndexChanged, this, [this](int) {
        try {
            ShowRecvStyleTab();
        } catch (const std::exception &e) {
            reportException(e);
        }
    });
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmDataRecvAndForwardOpt::~TfrmDataRecvAndForwardOpt()
{
    // Forms not yet freed by a close (the dialog destroyed while open) go without storing.
    freeOptionForms();
}

void TfrmDataRecvAndForwardOpt::LoadRecvStyles()
{
    // Combo box entries are added in the order of m_styles, so a combo index is also an index into
    // m_styles. ShowRecvStyleTab and okChecks rely on that.
    FillRecvStyles(m_styles);
    ComboBoxJfRecvStyle->clear();
    for (int i = 0; i < m_styles.Count(); ++i)
        ComboBoxJfRecvStyle->addItem(m_styles.List.Strings(i));
    TvlDataRecvStyle stored;
    stored.LoadFromRegistry();
    int index = ComboBoxJfRecvStyle->findText(stored.m_StyleDesc, Qt::MatchExactly);
    // A description of another wording (older version, edited by hand) still names the mode by
    // its id, so the operator can repair the setting here; OK rewrites the description.
    if (index < 0 && stored.m_RecvStyleId >= 0 && stored.m_RecvStyleId < m_styles.Count())
        index = stored.m_RecvStyleId;
    // The index is -1 when neither the description nor the id matched, which leaves nothing
    // selected.
    ComboBoxJfRecvStyle->setCurrentIndex(index);
}

void TfrmDataRecvAndForwardOpt::ShowRecvStyleTab()
{
    m_styles.ItemIndex = ComboBoxJfRecvStyle->currentIndex();
    const TvlDataRecvStyle *style = m_styles.GetItem(m_styles.ItemIndex);
    if (!style)
        throw Exception(kChooseMode);
    // Indexed by mode id, so the order is fixed: 0 serial port, 1 parallel port, 2 TCP server, 3
    // TCP client, 4 file. A new mode needs its tab at the matching place and a wider range check
    // below.
    QWidget *const recvTabs[] = {TabPbxRS232RecvOpt, TabLptOpt, TabTcpSercerRecvOpt, TabTcpClientRecvOpt,
                                 TabRecvByReadPbxHdFile};
    // Must stand before the array access: an id of 5 would read past the five entries.
    if (style->m_RecvStyleId < 0 || style->m_RecvStyleId > 4)
        throw Exception(QStringLiteral("No valid recv style was selected."));
    QWidget *shown = recvTabs[style->m_RecvStyleId];
    // Show the new tab first, so hiding the current one never moves the selection to another
    // reception tab on the way.
    PageControlComm->setTabVisible(PageControlComm->indexOf(shown), true);
    // Once the signals are connected, this change of page also creates the tab's form through
    // tabShown.
    PageControlComm->setCurrentWidget(shown);
    for (QWidget *tab : recvTabs)
        if (tab != shown)
            PageControlComm->setTabVisible(PageControlComm->indexOf(tab), false);
}

void TfrmDataRecvAndForwardOpt::activateTab(QWidget *tab)
{
    // setCurrentWidget emits no signal when the tab is already current, so tabShown is called as
    // well. Calling it twice does no harm, as it creates nothing when the form exists.
    PageControlComm->setCurrentWidget(tab);
    tabShown(tab);
}

void TfrmDataRecvAndForwardOpt::tabShown(QWidget *tab)
{
    // While done is saving and freeing the forms, a page change must not create a new one.
    if (!tab || m_closing)
        return;
    // Stays null when the tab's form already exists, so returning to a tab keeps what was typed
    // there.
    QWidget *form = nullptr;
    if (tab == TabPbxRS232RecvOpt && !frmPbxRS232Opt)
        form = new TfrmPbxRS232Opt(this);
    else if (tab == TabLptOpt && !frmLptOpt)
        form = new TfrmLptOpt(this);
    else if (tab == TabTcpSercerRecvOpt && !frmTcpServerRecvOpt)
        form = new TfrmTcpServerRecvOpt(this);
    else if (tab == TabTcpClientRecvOpt && !frmTcpClientRecvOpt)
        form = new TfrmTcpClientRecvOpt(this);
    else if (tab == TabRecvByReadPbxHdFile && !frmPbxHdFileOpt)
        form = new TfrmPbxHdFileOpt(this);
    else if (tab == TabDataSaveOpt && !frmDataSaveOpt)
        form = new TfrmDataSaveOpt(this);
    else if (tab == TabForwardSerialComOpt && !frmForwardSerialComOpt)
        form = new TfrmForwardSerialComOpt(this);
    else if (tab == TabTCPClientFwdOpt && !frmTcpClientFwdOpt)
        form = new TfrmTcpClientFwdOpt(this);
    if (!form)
        return;
    // The form is built with the dialog as its parent and then moved into the tab. setParent
    // resets the window flags, so the form becomes an ordinary child widget, and hides it, which
    // is why it is made visible at the end.
    form->setParent(tab);
    form->setAutoFillBackground(true);
    QPalette p = form->palette();
    p.setColor(QPalette::Window, Qt::white);
    form->setPalette(p);
    tab->layout()->addWidget(form);
    form->setVisible(true);
}

void TfrmDataRecvAndForwardOpt::BtnOkClick()
{
    // Checked before anything is stored, so a refusal here changes no setting.
    if (IsThreadClassRunning(QString::fromLatin1(TFileReadThread::Class.name))) {
        box(MessageBoxes::Information, QStringLiteral("文件处理线程正在运行，请稍候..."));
        return;
    }
    // The checks can open message boxes, which process events; the disabled button keeps a second
    // click from starting them again.
    BtnOk->setEnabled(false);
    bool close = false;
    try {
        close = okChecks();
    } catch (const std::exception &e) {
        // close is still false after an exception, so the dialog stays open for a correction.
        reportException(e);
    }
    BtnOk->setEnabled(true);
    if (close)
        accept();
}

// True when the dialog may close with OK.
bool TfrmDataRecvAndForwardOpt::okChecks()
{
    m_styles.ItemIndex = ComboBoxJfRecvStyle->currentIndex();
    const TvlDataRecvStyle *style = m_styles.GetItem(m_styles.ItemIndex);
    if (!style)
        throw Exception(kChooseMode);
    const int mode = style->m_RecvStyleId;
    // The parallel-port driver's refusal on later systems becomes: no usable parallel port here.
    if (mode == 1 && !IsLptPortUsable()) {
        box(MessageBoxes::Warning, kLptRefusedDialogText);
        return false;
    }
    // Stored before the checks of the single modes, so the chosen mode remains stored even when
    // one of them refuses and the dialog stays open.
    style->SaveToRegistry();

    if (mode == 0) {
        // Forms that exist store their fields first, so that the option objects built below see
        // the new values. A tab that was never shown has no form, and its earlier settings count.
        if (frmPbxRS232Opt)
            frmPbxRS232Opt->SaveSerialOptions();
        if (frmForwardSerialComOpt)
            frmForwardSerialComOpt->SaveSerialOptions();
        const TPBXComm recv;
        const TForwardComm fwd;
        // Devices are compared, not names, and only if serial forwarding is on. On a match the
        // forwarding tab is opened, so the operator sees the setting to change.
        if (fwd.BForwardComm && portDevice(recv) == portDevice(fwd)) {
            activateTab(TabForwardSerialComOpt);
            box(MessageBoxes::Warning, QStringLiteral("接收数据的串口与转发数据的串口不能使用同一个串口."));
            return false;
        }
        return true;
    }
    if (mode == 2) {
        // Same order as for the serial ports: store what the forms hold, then build the option
        // objects for the comparison.
        if (frmTcpClientFwdOpt)
            frmTcpClientFwdOpt->SaveTcpOptions();
        if (frmTcpServerRecvOpt)
            frmTcpServerRecvOpt->SaveTcpOptions();
        const TTcpServerRecvOpt server;
        const TTcpClientFwdOpt fwd;
        bool loop = false;
        // A loop needs equal ports, so the address is looked up only then. Receiving on 5000 and
        // forwarding to 5001 passes without a lookup.
        if (fwd.BForwardByTcp && fwd.RemoteSrvPort == server.SrvPort) {
            // A host name is looked up here, on the main thread: a short wait on OK.
            WaitCursor wait;
            loop = IsOwnListenerAddress(fwd.RemoteSrvIp, fwd.RemoteSrvPort, server.SrvPort);
        }
        if (loop) {
            activateTab(TabTCPClientFwdOpt);
            box(MessageBoxes::Warning, ForwardLoopRefusalText());
            return false;
        }
        return true;
    }
    // Modes 1, 3 and 4 have no forwarding conflict to check here.
    return true;
}

void TfrmDataRecvAndForwardOpt::done(int result)
{
    // Set first, so tabShown creates no form during the steps below. accept and reject both end up
    // here, so SaveSettings is called after Cancel too.
    m_closing = true;
    // Each form stores its settings; a failing one is reported and the others still store.
    auto save = [](auto *form) {
        if (!form)
            return;
        try {
            form->SaveSettings();
        } catch (const std::exception &e) {
            reportException(e);
        }
    };
    // Forms whose tab was never shown are null and are skipped.
    save(frmPbxRS232Opt);
    save(frmLptOpt);
    save(frmTcpServerRecvOpt);
    save(frmTcpClientRecvOpt);
    save(frmPbxHdFileOpt);
    save(frmDataSaveOpt);
    save(frmForwardSerialComOpt);
    save(frmTcpClientFwdOpt);
    freeOptionForms();
    // Comes last, so the forms are stored and gone before exec returns to the caller.
    QDialog::done(result);
}

void TfrmDataRecvAndForwardOpt::freeOptionForms()
{
    // Called from done and again from the destructor, so each pointer must be null once its form
    // is deleted; deleting null does nothing.
    delete frmPbxRS232Opt;
    delete frmLptOpt;
    delete frmTcpServerRecvOpt;
    delete frmTcpClientRecvOpt;
    delete frmPbxHdFileOpt;
    delete frmDataSaveOpt;
    delete frmForwardSerialComOpt;
    delete frmTcpClientFwdOpt;
}

void ExecDataRecvAndForwardOpt(QWidget *owner, const std::function<void()> &restartWorkers)
{
    // Remains Rejected unless exec says otherwise. An exception while the dialog is built or run
    // is reported and ends the call without a restart.
    int result = QDialog::Rejected;
    try {
        TfrmDataRecvAndForwardOpt dialog(owner);
        result = dialog.exec();
    } catch (const std::exception &e) {
        reportException(e);
        return;
    }
    // The dialog is already destroyed here; handling the waiting events lets its window vanish
    // from the screen before the restart blocks the main thread.
    QCoreApplication::processEvents();
    if (result == QDialog::Rejected || !restartWorkers)
        return;
    // Lives until the function returns, so the wait cursor covers the whole restart.
    WaitCursor wait;
    try {
        restartWorkers();
    } catch (const std::exception &e) {
        reportException(e);
    }
}

bool ShowDataRecvAndForwardOpt(QWidget *owner)
{
    ExecDataRecvAndForwardOpt(owner, [] {
        // All workers stop before any starts, so the new ones do not meet a port or socket still
        // held by an old one.
        StopAllThreads();
        StartAllThreads();
    });
    // True also after Cancel or a reported failure, so the result does not tell whether settings
    // were accepted.
    return true;
}

void InstallDataRecvAndForwardOpt()
{
    // Hands both dialogs over as callbacks, so the code that opens them needs no knowledge of the
    // form classes. Until this has run, neither is registered from here.
    RegisterDataRecvDialog(&ShowDataRecvAndForwardOpt);
    RegisterPbxCmdOptDialog([](QWidget *owner, ThdgsBase *format) {
        TfrmPbxCmdOpt dialog(owner, format);
        dialog.exec();
        return true;
    });
}

} // namespace wdorn
