// The reception and forwarding settings dialog, driven through its controls: the reception mode,
// the option forms' load and store, the refusals of OK and the worker restart.
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "acquisition/serialcomm.h"
#include "acquisition/ui/frmdatarecvandforwardopt.h"
#include "acquisition/ui/frmdatasaveopt.h"
#include "acquisition/ui/frmforwardserialcomopt.h"
#include "acquisition/lptport.h"
#include "acquisition/ui/frmlptopt.h"
#include "acquisition/ui/frmpbxhdfileopt.h"
#include "acquisition/ui/frmpbxrs232opt.h"
#include "acquisition/ui/frmtcpclientfwdopt.h"
#include "acquisition/ui/frmtcpclientrecvopt.h"
#include "acquisition/ui/frmtcpserverrecvopt.h"
#include "app/vlcommonfunc.h"
#include "common/testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include "app/traceinfo.h"

#include <QTimer>

using namespace wdorn;

namespace {

// Operates the dialog's own controls and then reads the settings back through fresh option
// objects, whose constructors load what is stored. Choosing a mode or a tab creates that tab's
// form and sets its global pointer, such as frmLptOpt; the pointers are null again after the
// close, so a tab must be selected before its form is used, and one dialog must be gone before the
// next is built. Warnings go to RecordingMessageBoxes instead of the screen. The position in this
// list is both the combo box index and the stored mode id, so the order matters.
const QStringList kModes{QStringLiteral("通过RS232串口接收话单"), QStringLiteral("通过LPT并口直连接收话单"),
                         QStringLiteral("作为TCP/IP服务端接收话单"), QStringLiteral("作为TCP/IP客户端接收话单"),
                         QStringLiteral("读取交换机端生成的文件话单")};
// Compared in full with the text of the box, so even the final punctuation counts: this one ends
// in a full-width stop, the next in a plain dot.
const QString kLoopText =
    QStringLiteral("Tcp客户端数据转发不能指向本软件接收数据的Tcp服务端，这会造成数据循环发送。");
const QString kSamePortText = QStringLiteral("接收数据的串口与转发数据的串口不能使用同一个串口.");

// Writes id and description independently, so a test can make them disagree.
void storeMode(int id, const QString &desc)
{
    TvlDataRecvStyle s;
    s.m_RecvStyleId = id;
    s.m_StyleDesc = desc;
    s.SaveToRegistry();
}

// Unlike the other option types used here, this one is loaded by an explicit call.
TvlDataRecvStyle storedMode()
{
    TvlDataRecvStyle s;
    s.LoadFromRegistry();
    return s;
}

// Sends key events instead of calling setText, so the field's own input handling takes part. An
// empty text just leaves the field cleared.
void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Hidden tabs keep their index in the tab widget, so each one is asked for its visibility. The
// result is in tab order, which callers compare as well.
QList<QWidget *> visibleTabs(const TfrmDataRecvAndForwardOpt &d)
{
    QList<QWidget *> tabs;
    for (int i = 0; i < d.PageControlComm->count(); ++i)
        if (d.PageControlComm->isTabVisible(i))
            tabs << d.PageControlComm->widget(i);
    return tabs;
}

// A registered worker under the test feed's class name (never started).
class FakeFileFeed : public TJfThread {
public:
    FakeFileFeed() : TJfThread(kClass) {}
    static constexpr JfThreadClass kClass{"TFileReadThread", ""};

protected:
    // Stays empty because existing is enough: the dialog refuses OK from the construction of this
    // object until its destruction.
    void Execute() override {}
};

// Changing the page also creates the form of a tab that has not been shown yet, so call this
// before using the form's pointer.
void selectTab(TfrmDataRecvAndForwardOpt &d, QWidget *tab)
{
    d.PageControlComm->setCurrentWidget(tab);
}

// Clicks OK and checks the outcome: closed with OK and no box, or refused with one warning whose
// tab came to the front, the dialog still open.
bool clickOkExpecting(TfrmDataRecvAndForwardOpt &d, const test::RecordingMessageBoxes &boxes, bool refused,
                      const QString &text, QWidget *tab)
{
    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    // The recorder counts from its creation, so this helper suits only the first OK click made
    // with a given recorder.
    if (!refused)
        return d.result() == QDialog::Accepted && boxes.count() == 0;
    const auto box = boxes.last();
    // The tab check means something only if the caller left another tab in front before the click.
    return d.isVisible() && boxes.count() == 1 && box.text == text && box.caption == QStringLiteral("提示") &&
           box.icon == MessageBoxes::Warning && d.PageControlComm->currentWidget() == tab && d.BtnOk->isEnabled();
}

} // namespace

// QtTest runs the slots in the order declared here, with init and cleanup around each test and
// each data row.
class tst_FrmDataRecvAndForwardOpt : public QObject {
    Q_OBJECT
private slots:
    void init();
    void modeChoiceStoresModeAndShowsItsTab_data();
    void modeChoiceStoresModeAndShowsItsTab();
    void storedModeFoundByDescriptionOrId();
    void optionFormsLoadAndStoreAlsoOnCancel();
    void lptBaseAddress_data();
    void lptBaseAddress();
    void samePortForReceivingAndForwarding_data();
    void samePortForReceivingAndForwarding();
    void tcpForwardingIntoOwnListener_data();
    void tcpForwardingIntoOwnListener();
    void restartOnlyAfterOk();
    void testFeedRunningRefuses();
    void unknownModeDoesNotOpen();
    void readHistoryReset();
    void operationLogLines();
    void pathBoxOpensPickerOnlyForTyping_data();
    void pathBoxOpensPickerOnlyForTyping();
    void parallelPortModeNeedsAPort();
    void screenshot();
    void cleanup();

private:
    test::TestHome m_home;
    // Makes the settings name of each run unique: dlg1, dlg2 and so on, counting data rows too.
    int m_run = 0;
};

void tst_FrmDataRecvAndForwardOpt::init()
{
    // Every test starts from fresh settings, with a usable (simulated) parallel port.
    SetRecvSettingsBaseNameForTest(QStringLiteral("dlg%1").arg(++m_run));
    // Each call of the factory gives a new port with a state of its own, so nothing carries over
    // between ports.
    SetLptPortFactory([] { return std::make_unique<TSimLptPort>(std::make_shared<TSimLptState>()); });
}

void tst_FrmDataRecvAndForwardOpt::cleanup()
{
    SetRecvSettingsBaseNameForTest(QString());
    // An empty factory takes the simulated port away again.
    SetLptPortFactory({});
}

// The dialog on the TCP server mode, for a person to look at.
void tst_FrmDataRecvAndForwardOpt::screenshot()
{
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.ComboBoxJfRecvStyle->setCurrentIndex(2);
    d.show();
    // Waits until the window system has shown the window, so that the grab has a laid-out dialog
    // to paint.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/frmdatarecvandforwardopt.png");
    QVERIFY(d.grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
    // Cancel still stores the option forms, but under this run's own settings name.
    QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
}

void tst_FrmDataRecvAndForwardOpt::parallelPortModeNeedsAPort()
{
    // Removes the simulated port that init installed, so the next check asks the real machine.
    SetLptPortFactory({});
    if (IsLptPortUsable())
        QSKIP("this machine has a usable parallel port");
    test::RecordingMessageBoxes boxes;
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.show();
    d.ComboBoxJfRecvStyle->setCurrentIndex(1);
    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("通过并口接收数据只能在 Win XP 下使用."));
    QVERIFY(d.isVisible());
    // Mode 1 was chosen, yet the default 0 is still stored: the port check comes before the mode
    // is saved.
    QCOMPARE(storedMode().m_RecvStyleId, 0);   // nothing saved
    QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
}

void tst_FrmDataRecvAndForwardOpt::modeChoiceStoresModeAndShowsItsTab_data()
{
    QTest::addColumn<int>("mode");
    for (int i = 0; i < 5; ++i)
        QTest::newRow(qPrintable(kModes.at(i))) << i;
}

// Covers a whole round for one mode: the choice decides the single reception tab shown, and OK
// stores both id and description.
void tst_FrmDataRecvAndForwardOpt::modeChoiceStoresModeAndShowsItsTab()
{
    QFETCH(int, mode);
    test::RecordingMessageBoxes boxes;
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.show();
    QCOMPARE(d.windowTitle(), QStringLiteral("数据接收及转发设置"));
    QVERIFY(!d.BtnHelp->isEnabled());
    QCOMPARE(d.ComboBoxJfRecvStyle->currentIndex(), 0);   // the default mode
    QVERIFY(frmPbxRS232Opt);                             // the first tab's form exists at once
    QCOMPARE(d.ComboBoxJfRecvStyle->count(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(d.ComboBoxJfRecvStyle->itemText(i), kModes.at(i));

    // For mode 0 this changes nothing, as 0 is already current; the row then relies on the form
    // made when the dialog was built.
    d.ComboBoxJfRecvStyle->setCurrentIndex(mode);
    QWidget *const recv[] = {d.TabPbxRS232RecvOpt, d.TabLptOpt, d.TabTcpSercerRecvOpt, d.TabTcpClientRecvOpt,
                             d.TabRecvByReadPbxHdFile};
    // One reception tab, then the three tabs for saving and forwarding that stay visible in each
    // mode.
    const QList<QWidget *> expected{recv[mode], d.TabDataSaveOpt, d.TabForwardSerialComOpt, d.TabTCPClientFwdOpt};
    QCOMPARE(visibleTabs(d), expected);
    QCOMPARE(d.PageControlComm->currentWidget(), recv[mode]);
    // The pointers must be copied after the choice, since the form of the chosen mode may only
    // have been created by it. The copies dangle once the dialog closes, so the last check reads
    // the globals again.
    QWidget *const forms[] = {frmPbxRS232Opt, frmLptOpt, frmTcpServerRecvOpt, frmTcpClientRecvOpt, frmPbxHdFileOpt};
    QVERIFY(forms[mode]);
    QCOMPARE(forms[mode]->parentWidget(), recv[mode]);

    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(storedMode().m_RecvStyleId, mode);
    QCOMPARE(storedMode().m_StyleDesc, kModes.at(mode));
    // The forms are gone with the close.
    QVERIFY(!frmPbxRS232Opt && !frmLptOpt && !frmTcpServerRecvOpt && !frmTcpClientRecvOpt && !frmPbxHdFileOpt);
}

void tst_FrmDataRecvAndForwardOpt::storedModeFoundByDescriptionOrId()
{
    storeMode(3, kModes.at(2));   // the description wins
    {
        // The inner block destroys this dialog before the second one is built, because both use
        // the same global form pointers.
        TfrmDataRecvAndForwardOpt d(nullptr);
        QCOMPARE(d.ComboBoxJfRecvStyle->currentIndex(), 2);
        QCOMPARE(d.PageControlComm->currentWidget(), d.TabTcpSercerRecvOpt);
    }
    // A description of another wording still finds the mode by its id; OK rewrites it.
    storeMode(4, QStringLiteral("read exchange files"));
    TfrmDataRecvAndForwardOpt d(nullptr);
    // The stored description matches no entry, so id 4 decides.
    QCOMPARE(d.ComboBoxJfRecvStyle->currentIndex(), 4);
    QCOMPARE(d.PageControlComm->currentWidget(), d.TabRecvByReadPbxHdFile);
    d.show();
    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    QCOMPARE(storedMode().m_StyleDesc, kModes.at(4));
}

// Stores a distinct value for nearly every option, checks that each form shows it, edits the forms
// and cancels. The option forms are saved on any close, while the reception mode is saved only by
// OK.
void tst_FrmDataRecvAndForwardOpt::optionFormsLoadAndStoreAlsoOnCancel()
{
    // Starting on the parallel port mode leaves the RS232 form uncreated, which lets the test see
    // that forms are made on demand.
    storeMode(1, kModes.at(1));
    {
        TPBXComm recv;
        recv.ComPort = 3;
        recv.Dcb.BaudRate = 19200;
        recv.Dcb.ByteSize = 7;
        recv.SetParityStyleId(3);
        recv.SaveSettings();
        TForwardComm fwd;
        fwd.ComPort = 4;
        fwd.BForwardComm = true;
        fwd.SetFlowCtrlStyleId(2);
        fwd.SaveSettings();
        TTcpServerRecvOpt srv;
        srv.SrvPort = 6000;
        srv.SaveSettings();
        TTcpClientRecvOpt cli;
        cli.Host = QStringLiteral("pbx.example");
        cli.Port = 7000;
        cli.SaveSettings();
        TTcpClientFwdOpt tfw;
        tfw.RemoteSrvIp = QStringLiteral("10.1.1.1");
        tfw.RemoteSrvPort = 8000;
        tfw.SaveSettings();
        TRawDataSaveOpt raw;
        raw.MaxSize = 40;
        raw.LeftSize = 15;
        raw.SaveSettings();
        TLptOpt lpt;
        lpt.PortBase = 0x278;
        lpt.Irql = 5;
        lpt.SaveSettings();
        TPbxHdFileOpt file;
        file.PbxHdFilePath = QStringLiteral("/srv/pbx");
        file.PbxHdFileType = 1;
        file.SaveSettings();
    }

    test::RecordingMessageBoxes boxes;
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.show();
    // Loaded: the reception tab of the stored mode first.
    QVERIFY(frmLptOpt);
    // The base address is shown as four hex digits without a prefix, so 0x278 reads 0278.
    QCOMPARE(frmLptOpt->EditPortBase->text(), QStringLiteral("0278"));
    QCOMPARE(frmLptOpt->ComboBoxIrql->currentText(), QStringLiteral("5"));
    QVERIFY(!frmPbxRS232Opt);   // tabs never shown create no form
    // From here on, each choice of mode is what creates and loads the form checked right after it.
    d.ComboBoxJfRecvStyle->setCurrentIndex(0);
    QCOMPARE(frmPbxRS232Opt->ComboBoxComm->currentText(), QStringLiteral("3"));
    QCOMPARE(frmPbxRS232Opt->ComboBoxBaudRate->currentText(), QStringLiteral("19200"));
    QCOMPARE(frmPbxRS232Opt->ComboBoxByteSize->currentText(), QStringLiteral("7"));
    // Parity id 3 was stored, and the box shows it as odd.
    QCOMPARE(frmPbxRS232Opt->ComboBoxParityStyle->currentText(), QStringLiteral("奇"));
    // The stop bits were not set above, so this is the default.
    QCOMPARE(frmPbxRS232Opt->ComboBoxStopBit->currentText(), QStringLiteral("1"));
    d.ComboBoxJfRecvStyle->setCurrentIndex(2);
    QCOMPARE(frmTcpServerRecvOpt->EditSrvPort->text(), QStringLiteral("6000"));
    d.ComboBoxJfRecvStyle->setCurrentIndex(3);
    QCOMPARE(frmTcpClientRecvOpt->EditRemoteHost->text(), QStringLiteral("pbx.example"));
    QCOMPARE(frmTcpClientRecvOpt->EditRemotePort->text(), QStringLiteral("7000"));
    d.ComboBoxJfRecvStyle->setCurrentIndex(4);
    QCOMPARE(frmPbxHdFileOpt->EditFilePath->text(), QStringLiteral("/srv/pbx"));
    QCOMPARE(frmPbxHdFileOpt->ComboBoxPbxType->currentIndex(), 1);
    selectTab(d, d.TabDataSaveOpt);
    QCOMPARE(frmDataSaveOpt->EditRawDataSize->value(), 40);
    QCOMPARE(frmDataSaveOpt->EditRawDataLeftSize->value(), 15);
    QVERIFY(!frmDataSaveOpt->CheckBoxSaveHdFile->isChecked());
    selectTab(d, d.TabForwardSerialComOpt);
    QCOMPARE(frmForwardSerialComOpt->cbxForwardCom->currentText(), QStringLiteral("4"));
    QVERIFY(frmForwardSerialComOpt->CheckBoxBForwardData->isChecked());
    QCOMPARE(frmForwardSerialComOpt->cbxForwardFlowCtrl->currentText(), QStringLiteral("无"));
    selectTab(d, d.TabTCPClientFwdOpt);
    QCOMPARE(frmTcpClientFwdOpt->EditRemoteSrvIP->text(), QStringLiteral("10.1.1.1"));
    QCOMPARE(frmTcpClientFwdOpt->EditRemoteSrvPort->text(), QStringLiteral("8000"));
    QVERIFY(!frmTcpClientFwdOpt->CheckBoxForwardDataByTcp->isChecked());

    // Edit every form, then cancel.
    frmPbxRS232Opt->ComboBoxComm->setCurrentText(QStringLiteral("2"));
    frmPbxRS232Opt->ComboBoxBaudRate->setCurrentText(QString());   // no number: keeps 19200
    frmPbxRS232Opt->ComboBoxStopBit->setCurrentIndex(2);
    retype(frmTcpServerRecvOpt->EditSrvPort, QStringLiteral("6100"));
    retype(frmTcpClientRecvOpt->EditRemoteHost, QStringLiteral("10.2.2.2"));
    retype(frmTcpClientRecvOpt->EditRemotePort, QString());     // no number: keeps 7000
    frmPbxHdFileOpt->ComboBoxPbxType->setCurrentIndex(0);
    frmDataSaveOpt->EditRawDataSize->setValue(100);
    frmDataSaveOpt->EditRawDataLeftSize->setValue(30);
    // A click toggles: saving was off, as checked above, and is now on.
    frmDataSaveOpt->CheckBoxSaveHdFile->click();
    frmForwardSerialComOpt->cbxForwardCom->setCurrentText(QStringLiteral("5"));
    // Here the click turns forwarding off, because it was stored as on.
    frmForwardSerialComOpt->CheckBoxBForwardData->click();
    retype(frmTcpClientFwdOpt->EditRemoteSrvIP, QStringLiteral("10.3.3.3"));
    retype(frmTcpClientFwdOpt->EditRemoteSrvPort, QString());   // no number: 0
    frmTcpClientFwdOpt->CheckBoxForwardDataByTcp->click();
    QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(boxes.count(), 0);

    QCOMPARE(storedMode().m_RecvStyleId, 1);   // the mode only on OK
    // The constructor loads the saved values, so these objects see what the closing dialog wrote.
    TPBXComm recv;
    QCOMPARE(recv.ComPort, 2);
    QCOMPARE(int(recv.Dcb.BaudRate), 19200);
    // Byte size and parity were not edited; they must survive the form's store unchanged.
    QCOMPARE(recv.Dcb.ByteSize, 7);
    QCOMPARE(recv.StopBitValueId, 2);
    QCOMPARE(recv.ParityStyleId, 3);
    TForwardComm fwd;
    QCOMPARE(fwd.ComPort, 5);
    QVERIFY(!fwd.BForwardComm);
    QCOMPARE(TTcpServerRecvOpt().SrvPort, 6100);
    TTcpClientRecvOpt cli;
    QCOMPARE(cli.Host, QStringLiteral("10.2.2.2"));
    QCOMPARE(cli.Port, 7000);
    TTcpClientFwdOpt tfw;
    QCOMPARE(tfw.RemoteSrvIp, QStringLiteral("10.3.3.3"));
    // Unlike the reception client's port, an emptied forwarding port does not keep its old value
    // of 8000.
    QCOMPARE(tfw.RemoteSrvPort, 0);
    QVERIFY(tfw.BForwardByTcp);
    TRawDataSaveOpt raw;
    QCOMPARE(raw.MaxSize, 100u);
    QCOMPARE(raw.LeftSize, 30u);
    TvlHdSaveOpt hd;
    QVERIFY(hd.m_BSaveHd);
    QVERIFY(!hd.m_SaveFilePath.trimmed().isEmpty());   // saving on: a folder is made sure
    QCOMPARE(TPbxHdFileOpt().PbxHdFileType, 0);
    // The path was not touched, so storing the form with a new file type must keep it.
    QCOMPARE(TPbxHdFileOpt().PbxHdFilePath, QStringLiteral("/srv/pbx"));
}

// Columns are the typed texts and the numbers expected in the settings. The base is read as
// hexadecimal, the interrupt number as decimal.
void tst_FrmDataRecvAndForwardOpt::lptBaseAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("irql");
    QTest::addColumn<int>("storedBase");
    QTest::addColumn<int>("storedIrql");
    // 0x3BC is 3·256 + 11·16 + 12 = 956.
    QTest::newRow("3BC") << QStringLiteral("3BC") << QStringLiteral("7") << 956 << 7;
    QTest::newRow("lower case") << QStringLiteral("278") << QStringLiteral("5") << 0x278 << 5;
    // Empty fields fall back to the defaults: 888, which is 0x378, and interrupt 7.
    QTest::newRow("empty") << QString() << QString() << 888 << 7;
    // Letters that are no hex digits do not spoil the rest: "1g" still stores 1.
    QTest::newRow("not hex dropped") << QStringLiteral("3xz78") << QStringLiteral("1g") << 0x378 << 1;
    // The letter b is a hex digit but no decimal number, so the interrupt ends up at the default
    // 7.
    QTest::newRow("irql hex letter") << QStringLiteral("378") << QStringLiteral("b") << 0x378 << 7;
}

void tst_FrmDataRecvAndForwardOpt::lptBaseAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, irql);
    QFETCH(int, storedBase);
    QFETCH(int, storedIrql);
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.show();
    d.ComboBoxJfRecvStyle->setCurrentIndex(1);
    QCOMPARE(frmLptOpt->EditPortBase->text(), QStringLiteral("0378"));
    retype(frmLptOpt->EditPortBase, base);
    // The interrupt is an editable combo box, so the keys go to its inner line edit.
    retype(frmLptOpt->ComboBoxIrql->lineEdit(), irql);
    // Cancel is enough here, because the option forms are stored on any close.
    QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
    TLptOpt lpt;
    QCOMPARE(lpt.PortBase, storedBase);
    QCOMPARE(lpt.Irql, storedIrql);
}

// What counts is the device behind each setting, not the port number alone, and only while
// forwarding is on.
void tst_FrmDataRecvAndForwardOpt::samePortForReceivingAndForwarding_data()
{
    QTest::addColumn<int>("recvPort");
    QTest::addColumn<int>("fwdPort");
    QTest::addColumn<QString>("fwdDevice");
    QTest::addColumn<bool>("forwardOn");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same port, forwarding off") << 1 << 1 << QString() << false << false;
    QTest::newRow("same port, forwarding on") << 1 << 1 << QString() << true << true;
    QTest::newRow("other port") << 1 << 2 << QString() << true << false;
    // Port 2 stands for /dev/ttyS1, since ttyS devices count from zero; the numbers differ, yet
    // both sides would open the same device.
    QTest::newRow("same device by name") << 2 << 1 << QStringLiteral("/dev/ttyS1") << true << true;
    // A device name overrides the number, so equal numbers are no conflict here.
    QTest::newRow("other device, same number") << 1 << 1 << QStringLiteral("/dev/ttyUSB0") << true << false;
}

void tst_FrmDataRecvAndForwardOpt::samePortForReceivingAndForwarding()
{
    QFETCH(int, recvPort);
    QFETCH(int, fwdPort);
    QFETCH(QString, fwdDevice);
    QFETCH(bool, forwardOn);
    QFETCH(bool, refused);
    {
        // The device name is put in the settings before the dialog opens; the test then changes
        // only the port number and the check box.
        TForwardComm fwd;
        fwd.DeviceName = fwdDevice;
        fwd.SaveSettings();
    }
    test::RecordingMessageBoxes boxes;
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.show();
    frmPbxRS232Opt->ComboBoxComm->setCurrentText(QString::number(recvPort));
    selectTab(d, d.TabForwardSerialComOpt);
    frmForwardSerialComOpt->cbxForwardCom->setCurrentText(QString::number(fwdPort));
    frmForwardSerialComOpt->CheckBoxBForwardData->setChecked(forwardOn);
    // Moves away from the forwarding tab, so that finding it in front later shows that the refusal
    // brought it there.
    selectTab(d, d.TabDataSaveOpt);
    QVERIFY(clickOkExpecting(d, boxes, refused, kSamePortText, d.TabForwardSerialComOpt));
    if (!refused)
        return;
    // Mode and the port settings are already stored.
    QCOMPARE(storedMode().m_RecvStyleId, 0);
    QVERIFY(TForwardComm().BForwardComm);
    // Forwarding off, OK closes.
    frmForwardSerialComOpt->CheckBoxBForwardData->setChecked(false);
    // A plain click instead of the helper, since the recorder already holds the box of the first
    // refusal.
    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

// The same rule as for the forwarding worker: host means this machine and port equals the
// listener's. Forwarding must also be switched on.
void tst_FrmDataRecvAndForwardOpt::tcpForwardingIntoOwnListener_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("forwardOn");
    QTest::addColumn<bool>("refused");
    // The spaces around the address are typed on purpose; they must not hide the match.
    QTest::newRow("127.0.0.1 same port") << QStringLiteral(" 127.0.0.1 ") << QStringLiteral("5000") << true << true;
    QTest::newRow("127.0.0.1 other port") << QStringLiteral("127.0.0.1") << QStringLiteral("5001") << true << false;
    QTest::newRow("forwarding off") << QStringLiteral("127.0.0.1") << QStringLiteral("5000") << false << false;
    QTest::newRow("localhost") << QStringLiteral("localhost") << QStringLiteral("5000") << true << true;
    QTest::newRow("127.0.1.1") << QStringLiteral("127.0.1.1") << QStringLiteral("5000") << true << true;
    QTest::newRow("0.0.0.0") << QStringLiteral("0.0.0.0") << QStringLiteral("5000") << true << true;
    QTest::newRow("::1") << QStringLiteral("::1") << QStringLiteral("5000") << true << true;
    // The tag of this row is looked up in the test, so renaming it means changing the test as
    // well.
    QTest::newRow("host name") << QHostInfo::localHostName() << QStringLiteral("5000") << true << true;
    QTest::newRow("remote address") << QStringLiteral("192.0.2.7") << QStringLiteral("5000") << true << false;
}

void tst_FrmDataRecvAndForwardOpt::tcpForwardingIntoOwnListener()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, forwardOn);
    QFETCH(bool, refused);
    // Without a resolvable name the dialog could not tell that the host is this machine, so a
    // refusal cannot be expected.
    if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("host name") &&
        QHostInfo::fromName(host).addresses().isEmpty())
        QSKIP("the host name does not resolve here");
    storeMode(2, kModes.at(2));
    test::RecordingMessageBoxes boxes;
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.show();
    // The rows are built around the listener's default port 5000; this check fails first if that
    // default changes.
    QCOMPARE(frmTcpServerRecvOpt->EditSrvPort->text(), QStringLiteral("5000"));
    selectTab(d, d.TabTCPClientFwdOpt);
    retype(frmTcpClientFwdOpt->EditRemoteSrvIP, host);
    retype(frmTcpClientFwdOpt->EditRemoteSrvPort, port);
    frmTcpClientFwdOpt->CheckBoxForwardDataByTcp->setChecked(forwardOn);
    // Brings the listener's tab to the front, so a refusal has to switch back to the forwarding
    // tab.
    selectTab(d, d.TabTcpSercerRecvOpt);
    QVERIFY(clickOkExpecting(d, boxes, refused, kLoopText, d.TabTCPClientFwdOpt));
    if (!refused)
        return;
    // Moving the listener to another port lets it pass.
    selectTab(d, d.TabTcpSercerRecvOpt);
    // The target stays at port 5000 while the listener moves to 5002, so the data no longer comes
    // back.
    retype(frmTcpServerRecvOpt->EditSrvPort, QStringLiteral("5002"));
    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(TTcpServerRecvOpt().SrvPort, 5002);
}

// Calls the function that runs the dialog modally and counts how often it invokes the restart
// callback: not after Cancel, once after an accepted OK.
void tst_FrmDataRecvAndForwardOpt::restartOnlyAfterOk()
{
    test::RecordingMessageBoxes boxes;
    int restarts = 0;
    const auto restart = [&restarts] { ++restarts; };
    // Answers the modal loop: f runs on the open dialog.
    const auto answer = [](const std::function<void(TfrmDataRecvAndForwardOpt &)> &f) {
        // The modal call blocks, so the answer must be scheduled before it; the zero timer fires
        // once the dialog's event loop runs. The function is captured by value because the
        // caller's object is gone by then.
        QTimer::singleShot(0, [f] {
            auto *d = qobject_cast<TfrmDataRecvAndForwardOpt *>(QApplication::activeModalWidget());
            QVERIFY(d);
            f(*d);
        });
    };

    answer([](TfrmDataRecvAndForwardOpt &d) { QTest::mouseClick(d.BtnCancel, Qt::LeftButton); });
    // Returns only after the scheduled answer has closed the dialog.
    ExecDataRecvAndForwardOpt(nullptr, restart);
    QCOMPARE(restarts, 0);

    answer([](TfrmDataRecvAndForwardOpt &d) {
        d.ComboBoxJfRecvStyle->setCurrentIndex(3);
        QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    });
    ExecDataRecvAndForwardOpt(nullptr, restart);
    QCOMPARE(restarts, 1);
    QCOMPARE(storedMode().m_RecvStyleId, 3);

    // A refused OK followed by Cancel: settings kept, no restart. Esc cancels as well.
    answer([](TfrmDataRecvAndForwardOpt &d) {
        d.ComboBoxJfRecvStyle->setCurrentIndex(2);
        d.PageControlComm->setCurrentWidget(d.TabTCPClientFwdOpt);
        // Only the host is typed; the forwarding port and the listener's port are both left at
        // their defaults, which already coincide.
        retype(frmTcpClientFwdOpt->EditRemoteSrvIP, QStringLiteral("localhost"));
        frmTcpClientFwdOpt->CheckBoxForwardDataByTcp->setChecked(true);
        QTest::mouseClick(d.BtnOk, Qt::LeftButton);
        QVERIFY(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    ExecDataRecvAndForwardOpt(nullptr, restart);
    // Still the one restart of the accepted round before.
    QCOMPARE(restarts, 1);
    QCOMPARE(boxes.texts(), QStringList{kLoopText});
    // The refused OK had already stored the mode, and the later Esc does not take it back.
    QCOMPARE(storedMode().m_RecvStyleId, 2);
    QVERIFY(TTcpClientFwdOpt().BForwardByTcp);
}

// While a file feed worker exists, OK is refused before anything is stored; the same click
// succeeds once the worker is gone.
void tst_FrmDataRecvAndForwardOpt::testFeedRunningRefuses()
{
    test::RecordingMessageBoxes boxes;
    TfrmDataRecvAndForwardOpt d(nullptr);
    d.show();
    d.ComboBoxJfRecvStyle->setCurrentIndex(3);
    {
        // Lives only in this block: construction registers it, and the end of the block removes it
        // before the second OK.
        FakeFileFeed feed;
        QTest::mouseClick(d.BtnOk, Qt::LeftButton);
        QVERIFY(d.isVisible());
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QStringLiteral("文件处理线程正在运行，请稍候..."));
        QCOMPARE(boxes.last().icon, MessageBoxes::Information);
        QCOMPARE(storedMode().m_RecvStyleId, 0);   // nothing stored
    }
    QTest::mouseClick(d.BtnOk, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(storedMode().m_RecvStyleId, 3);
}

void tst_FrmDataRecvAndForwardOpt::unknownModeDoesNotOpen()
{
    // Neither the id nor the description belongs to a known mode, so the dialog has nothing to
    // select.
    storeMode(9, QStringLiteral("unknown"));
    test::RecordingMessageBoxes boxes;
    int restarts = 0;
    bool opened = false;
    // A safety net: should the dialog open after all, it is closed at once, and the test fails
    // instead of hanging in the modal loop.
    QTimer::singleShot(0, [&opened] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            opened = true;
            w->close();
        }
    });
    ExecDataRecvAndForwardOpt(nullptr, [&restarts] { ++restarts; });
    QVERIFY(!opened);
    QCOMPARE(restarts, 0);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请选择数据接收方式")});
}

// Opening and closing the dialog each write a line of the operation log.
void tst_FrmDataRecvAndForwardOpt::operationLogLines()
{
    storeMode(2, kModes.at(2));
    // Starts from an absent log, so the counts below include only the lines of this dialog.
    QFile::remove(TTraceInfo::DefaultLogPath());
    // Created on the heap so that the test decides when the destructor, and with it the closing
    // line, runs.
    auto *d = new TfrmDataRecvAndForwardOpt(nullptr);
    TTraceInfo reader(nullptr);
    QStringList lines;
    reader.LoadLines(lines);
    QCOMPARE(lines.filter(QStringLiteral("数据接收及转发设置")).size(), 1);
    delete d;
    // The list is refilled, not extended: the total is 2, the opening line plus the closing line.
    reader.LoadLines(lines);
    QCOMPARE(lines.filter(QStringLiteral("数据接收及转发设置")).size(), 2);
}

// Keys that only move or leave must not open the file picker, while a key that would change the
// text does.
void tst_FrmDataRecvAndForwardOpt::pathBoxOpensPickerOnlyForTyping_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    QTest::newRow("Left") << int(Qt::Key_Left) << false;
    QTest::newRow("letter") << int(Qt::Key_A) << true;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << true;
}

void tst_FrmDataRecvAndForwardOpt::pathBoxOpensPickerOnlyForTyping()
{
    QFETCH(int, key);
    QFETCH(bool, opens);
    storeMode(4, kModes.at(4));
    TfrmDataRecvAndForwardOpt d(nullptr);
    // The stored mode 4 makes the constructor create this form, so the dialog need not be shown.
    // Being hidden, it is also never the active modal widget itself.
    QVERIFY(frmPbxHdFileOpt);
    // Any picker that opens is counted and closed.
    int pickers = 0;
    QTimer watch;
    // An open picker may block the key click in its own event loop; the timer keeps firing there
    // and closes it, which lets the click return.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++pickers;
            modal->close();
        }
    });
    watch.start(20);
    QTest::keyClick(frmPbxHdFileOpt->EditFilePath, Qt::Key(key));
    // Leaves time for a picker that opens with a delay, about 20 timer ticks.
    QTest::qWait(400);
    // Tests for more than zero, because one picker may be met by several ticks before it is gone.
    QCOMPARE(pickers > 0, opens);
}

// Clicks the reset button three times: declined, confirmed, and confirmed with no file left. The
// order matters, as the third click relies on the second having deleted the file.
void tst_FrmDataRecvAndForwardOpt::readHistoryReset()
{
    storeMode(4, kModes.at(4));
    test::RecordingMessageBoxes boxes;
    TfrmDataRecvAndForwardOpt d(nullptr);
    const QString his = TPbxHdFileOpt().m_HisFileName;
    // With fresh settings the folder of the history file may not exist yet, and opening a file for
    // writing does not create it.
    QVERIFY(QDir().mkpath(QFileInfo(his).path()));
    {
        QFile f(his);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("history");
    }
    // Cancelled: the history stays.
    boxes.queueAnswer(MessageBoxes::Cancel);
    QTest::mouseClick(frmPbxHdFileOpt->btnResetPbxHdFileReadHis, Qt::LeftButton);
    QVERIFY(QFile::exists(his));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, MessageBoxes::Question);
    QVERIFY(boxes.last().text.endsWith(QStringLiteral("确认要重置吗？")));
    // Confirmed: deleted, then the completion message.
    boxes.queueAnswer(MessageBoxes::Ok);
    QTest::mouseClick(frmPbxHdFileOpt->btnResetPbxHdFileReadHis, Qt::LeftButton);
    QVERIFY(!QFile::exists(his));
    QCOMPARE(boxes.last().text, QStringLiteral("话单文件读取历史信息重置完毕。"));
    // No history file: only the completion message.
    boxes.clear();
    boxes.queueAnswer(MessageBoxes::Ok);
    QTest::mouseClick(frmPbxHdFileOpt->btnResetPbxHdFileReadHis, Qt::LeftButton);
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.last().text, QStringLiteral("话单文件读取历史信息重置完毕。"));
}

// Widgets need a QApplication, which this macro creates, unlike the variant without a GUI.
QTEST_MAIN(tst_FrmDataRecvAndForwardOpt)
#include "tst_frmdatarecvandforwardopt.moc"
