// Extension service commands: one-pass filling of byte and text templates, the command order and
// the commands that could not be sent.
#include "billing/vljfclasses.h"
#include "billingtestenv.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "formats/vlhdgsclasses.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::billingtest;

// Checks how TPhoneUser turns an exchange format's command templates into commands and queues
// them. FillServiceCommand is tested by itself with a table of templates, while
// SendServiceCommands and QueueServiceCommand run against a recorder that collects what was
// queued. The recorder and the run options are members shared by the tests, so init() resets and
// installs them before each test and cleanup() uninstalls them after it.
class TestServiceCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fill_data();
    void fill();
    void commandOrder();
    void emptyOffTemplatesQueueNothing();
    void notSentIsReported();

private:
    // The application's run options as the billing code sees them.
    struct RunOptions : DbServices {
        std::function<bool(int)> has;
        // An unset function answers false, so no option counts as given until a test assigns one.
        bool HasRunOpt(int option) const override { return has && has(option); }
    };
    RecordingAcquisition m_acq;
    RunOptions m_options;
    TPhoneUser user(int style) const;
};

void TestServiceCommands::init()
{
    m_acq.commands.clear();
    m_acq.senderRunning = true;
    installAcquisitionServices(&m_acq);
    // Option 0 alone is on, which is enough for commands to be queued; notSentIsReported()
    // replaces this function.
    m_options.has = [](int opt) { return opt == 0; };
    installDbServices(&m_options);
}

void TestServiceCommands::cleanup()
{
    installAcquisitionServices(nullptr);
    installDbServices(nullptr);
}

// Builds extension 8001 on port 5 with call right 10 and all four services offered. Each template
// has its own prefix, so a recorded command shows which template it came from. No wake time is
// set, and both switches keep their defaults.
TPhoneUser TestServiceCommands::user(int style) const
{
    auto format = std::make_shared<ThdgsBase>();
    format->CmdOpt.cmdSendStyle = style;
    format->CmdOpt.cmdCallRightFormat = QStringLiteral("CR PortNum CallRight");
    format->CmdOpt.cmdWakeCallFormat = QStringLiteral("WK PortNum HH MM");
    format->CmdOpt.cmdFreeDisturbFormat = QStringLiteral("FD PortNum");
    format->CmdOpt.cmdCloseFreeDisturbFmt = QStringLiteral("NFD PortNum");
    format->CmdOpt.cmdLockPhoneFormat = QStringLiteral("LK PortNum");
    format->CmdOpt.cmdUnlockPhoneFormat = QStringLiteral("ULK PortNum");
    for (TPbxService s : {svCallRight, svWakeCall, svFreeDisturb, svLockPhone})
        format->PbxServices.insert(s);
    TPhoneUser u;
    u.SetFormat(format);
    u.PhoneNum = QStringLiteral("8001");
    u.UserName = QStringLiteral("SSmith");
    u.PortNum = 5;
    u.CallRight = 10;
    return u;
}

void TestServiceCommands::fill_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("wake");  // "hh:mm:ss" or "" for none
    QTest::addColumn<QString>("result");  // "refused" for a refused byte template
    QTest::newRow("byte port 5") << "0xaa PortNum 0x01" << 0 << 5 << "x" << "" << "0xaa 0x5 0x01";
    QTest::newRow("byte port 44") << "0xaa PortNum" << 0 << 44 << "x" << "" << "0xaa 0x2c";
    // Zero is written as 00, without the 0x prefix that other byte values get.
    QTest::newRow("byte port 0") << "0xaa PortNum" << 0 << 0 << "x" << "" << "0xaa 00";
    // A port above 255 takes two bytes, low byte first: 300 is 0x12C, giving 0x2c and then 0x1. In
    // the next row 256 is 0x100, so its zero low byte becomes 00.
    QTest::newRow("byte port 300") << "0xaa PortNum" << 0 << 300 << "x" << "" << "0xaa 0x2c 0x1";
    QTest::newRow("byte port 256") << "PortNum" << 0 << 256 << "x" << "" << "00 0x1";
    // The call right is padded to two digits, 10 giving 0x0A, while port 5 above stays 0x5.
    QTest::newRow("byte call right") << "0xa0 CallRight" << 0 << 5 << "x" << "" << "0xa0 0x0A";
    QTest::newRow("byte wake") << "HH MM SS" << 0 << 5 << "x" << "07:05:09" << "0x07 0x05 0x09";
    // Without a wake time the time placeholders stay in the text as they are.
    QTest::newRow("byte no wake time") << "HH MM SS" << 0 << 5 << "x" << "" << "HH MM SS";
    QTest::newRow("byte refuses phone") << "0x01 PhoneNum" << 0 << 5 << "x" << "" << "refused";
    // The name itself looks like bytes; filling it in would add 0x1B and 0xFF to the command, so
    // the template is refused whatever the name holds.
    QTest::newRow("byte refuses name") << "0x01 UserName" << 0 << 5 << "0x1B 0xFF" << "" << "refused";
    QTest::newRow("text") << "*51*PhoneNum*CallRight#PortNum" << 1 << 12 << "x" << "" << "*51*8001*10#12";
    QTest::newRow("text wake") << "WAKE PhoneNum HH:MM:SS" << 1 << 5 << "x" << "07:05:00" << "WAKE 8001 7:5:0";
    // The name begins with the placeholder SS. A second pass over the filled text would turn
    // SSmith into 0mith, as the seconds are 0.
    QTest::newRow("name not rescanned") << "UserName HH:MM:SS" << 1 << 5 << "SSmith" << "07:05:00" << "SSmith 7:5:0";
    QTest::newRow("name holding placeholders") << "UserName/CallRight" << 1 << 5 << "CallRight MM PortNum" << "07:05:00"
                                               << "CallRight MM PortNum/10";
    QTest::newRow("placeholder spelled with case") << "portnum callright" << 1 << 5 << "x" << "" << "portnum callright";
}

void TestServiceCommands::fill()
{
    QFETCH(QString, templ);
    QFETCH(int, style);
    QFETCH(int, port);
    QFETCH(QString, name);
    QFETCH(QString, wake);
    QFETCH(QString, result);
    TPhoneUser u = user(style);
    u.PortNum = port;
    u.UserName = name;
    if (!wake.isEmpty())
        u.WakeTime = VlDateTime::fromStoredText(QStringLiteral("1899-12-30 ") + wake);
    const auto cmd = u.FillServiceCommand(templ, style);
    QVERIFY(cmd.has_value());
    // A refusal is still a returned value with its flag set; an unknown style, such as 2 below,
    // returns no value at all.
    QCOMPARE(cmd->refused ? QStringLiteral("refused") : cmd->text, result);
    QVERIFY(!u.FillServiceCommand(templ, 2).has_value());
}

void TestServiceCommands::commandOrder()
{
    TPhoneUser u = user(1);
    u.WakeTime = VlDateTime::fromStoredText(QStringLiteral("1899-12-30 07:30:00"));
    QVERIFY(u.SendServiceCommands());
    // The order is call right, wake call, do-not-disturb, lock. With the phone unlocked the call
    // right is sent once more after the unlock command; the locked case below ends with LK.
    QCOMPARE(m_acq.commands, QStringList({"CR 5 10", "WK 5 7 30", "NFD 5", "ULK 5", "CR 5 10"}));
    m_acq.commands.clear();
    u.WakeTime = VlDateTime();
    u.BFreeDisturb = true;
    u.BLockPhone = true;
    QVERIFY(u.SendServiceCommands());
    QCOMPARE(m_acq.commands, QStringList({"CR 5 10", "FD 5", "LK 5"}));
}

// An exchange without "off" commands: switching a service off queues nothing and is no failure.
void TestServiceCommands::emptyOffTemplatesQueueNothing()
{
    TPhoneUser u = user(1);
    // The edit is made on a copy, which then replaces the user's format.
    auto format = std::make_shared<ThdgsBase>(*u.Format());
    format->CmdOpt.cmdCloseFreeDisturbFmt.clear();
    // A template of blanks must count as empty, just like the cleared one above.
    format->CmdOpt.cmdUnlockPhoneFormat = QStringLiteral("  ");
    u.SetFormat(format);
    QStringList notSent;
    QVERIFY(u.SendServiceCommands(&notSent));
    QVERIFY(notSent.isEmpty());
    // The call right is still repeated at the end although no unlock command was queued before it.
    QCOMPARE(m_acq.commands, QStringList({"CR 5 10", "CR 5 10"}));
}

void TestServiceCommands::notSentIsReported()
{
    TPhoneUser u = user(1);
    m_acq.senderRunning = false;
    QStringList notSent;
    QVERIFY(!u.SendServiceCommands(&notSent));
    // Without a wake time four commands are due: call right, do-not-disturb off, unlock and the
    // repeated call right. Each one is reported.
    QCOMPARE(notSent.size(), 4);
    QVERIFY(notSent.at(0).contains(QStringLiteral("没有发送")));
    m_acq.senderRunning = true;
    // The sender runs again but no run option is set, so this refusal comes from the options
    // alone.
    m_options.has = [](int) { return false; };
    QString why;
    QVERIFY(!u.QueueServiceCommand(QStringLiteral("X"), &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(m_acq.commands.isEmpty());
    // A byte template with a text placeholder is never queued.
    m_options.has = [](int opt) { return opt == 1; };
    // Option 1 alone also permits queuing, as the PortNum command below shows, so the refusal of
    // UserName is due to its template.
    TPhoneUser b = user(0);
    QVERIFY(!b.QueueServiceCommand(QStringLiteral("0x01 UserName"), &why));
    QVERIFY(m_acq.commands.isEmpty());
    QVERIFY(b.QueueServiceCommand(QStringLiteral("0x01 PortNum"), &why));
    QCOMPARE(m_acq.commands, QStringList{"0x01 0x5"});
}

QTEST_GUILESS_MAIN(TestServiceCommands)
#include "tst_servicecommands.moc"
