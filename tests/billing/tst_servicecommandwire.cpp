// End to end: the exchange services chosen in the extension window reach the exchange through the
// program's command sender on a serial link (a socat pair stands for the exchange).
#include "acquisition/acquisitiontestenv.h"
#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "acquisition/serialcomm.h"
#include "acquisition/tst_serialpair.h"
#include "billing/dmodule.h"
#include "billing/ui/frmjixiangpeizhi.h"
#include "billing/ui/frmphoneservice.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "formats/vlhdgsclasses.h"
#include "start/vlqorvappmgr.h"
#include "ui/billingformhooks.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

// Follows one lock command from the service dialog to the far end of a serial pair. Settings are
// saved first, then the services are installed and the worker threads started; the dialog is
// driven by clicks, and the test reads the peer until the command turns up. The database row is
// checked last.
class tst_ServiceCommandWire : public QObject {
    Q_OBJECT
private slots:
    void lockReachesTheExchange();
};

void tst_ServiceCommandWire::lockReachesTheExchange()
{
    if (!test::SocatPair::available())
        QSKIP("socat is not installed");
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    billingtest::createSchema(db);
    billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    ProgramShell shell;
    RecordingCommInfo info;
    test::RecordingMessageBoxes boxes;

    // A text-command format that offers locking.
    ThdgsOfSep format;
    format.zjIndex = 1;
    format.bjIndex = 2;
    format.trkIndex = 3;
    format.qsDateTimeIndex = 4;
    format.durationIndex = 5;
    format.CmdOpt.cmdSendStyle = 1;
    format.CmdOpt.cmdLockPhoneFormat = QStringLiteral("LOCK PortNum");
    format.CmdOpt.cmdUnlockPhoneFormat = QStringLiteral("FREE PortNum");
    format.CmdOpt.cmdInterval = 0;
    // The format, receive style and port settings are all saved before the workers start further
    // down.
    QVERIFY(format.SaveToRegistry());
    SetSharedFormatSnapshot(nullptr);
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 0;
    style.SaveToRegistry();
    QTemporaryDir dir;
    test::SocatPair pair(dir.path());
    QVERIFY(pair.start());
    QVERIFY(pair.openPeer());
    TPBXComm comm;
    // The program gets one end of the pair; the test holds the other as the peer.
    comm.DeviceName = pair.portA();
    comm.SetFlowCtrlStyleId(0);
    comm.SaveSettings();

    vlAppMgr.AddRunOpt(0);
    // The application's run options as the billing windows see them.
    struct RunOptions : DbServices {
        bool HasRunOpt(int opt) const override { return vlApp && vlApp->HasRunOpt(opt); }
        // A failed QVERIFY leaves the test function at once, so the destructor takes the pointer
        // to this local object out on that path too.
        ~RunOptions() override { installDbServices(nullptr); }
    } runOptions;
    installDbServices(&runOptions);
    InstallAcquisitionPipeline();
    InstallBillingFormServices();
    RegisterLinkWorkers();
    StartJfThreads();
    // The port must report normal and the send thread must exist before the dialog is used;
    // starting the threads does not wait for either.
    QVERIFY(waitFor([&] { return info.hasPart(QStringLiteral("串口状态    ：正常")) && CmdSendThread; }, 15000));
    Tdmodule module;
    {
        TfrmJiXiangPeiZhi form;
        TDBGridEh *grid = form.DBGridJxUsers;
        QVERIFY(form.sbtnPhoneService->isEnabled());
        grid->ClearSelection();
        QVERIFY(grid->DataSet()->Locate(QStringLiteral("PhoneNum"), QStringLiteral("8001")));
        grid->SetCurrentRowSelected(true);
        // The click below returns only after the service dialog has closed, so the code that
        // operates the dialog is queued beforehand and runs in the dialog's own event loop.
        QTimer::singleShot(0, [] {
            QVERIFY(frmPhoneService);
            frmPhoneService->CheckBoxLockPhone->setChecked(true);
            QTest::mouseClick(frmPhoneService->BitBtnOk, Qt::LeftButton);
        });
        form.sbtnPhoneService->click();
        QCOMPARE(boxes.last().text, QStringLiteral("分机服务设置完毕。"));
    }
    // Flow-control bytes of the port may come first.
    QByteArray wire;
    // The command may arrive in pieces, so the reads are joined before the search. The result of
    // the wait is not checked here: a failure must not leave the test before the threads are
    // stopped.
    waitFor([&] {
        wire += pair.readPeer(64, 20);
        return wire.contains("LOCK 5");
    }, 15000);
    StopJfThreads();
    SetSharedFormatSnapshot(nullptr);
    QVERIFY2(wire.contains("LOCK 5"), wire.constData());
    // Locking must send LOCK for port 5 and no unlock command with it.
    QVERIFY(!wire.contains("FREE"));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select BLockPhone from JiXiangPeiZhi where PhoneNum = '8001'")), 1);
}

QTEST_MAIN(tst_ServiceCommandWire)
#include "tst_servicecommandwire.moc"
