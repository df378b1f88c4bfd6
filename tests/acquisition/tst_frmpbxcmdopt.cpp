// The exchange command settings dialog, driven through its controls: what OK stores, what Cancel
// leaves alone.
#include "acquisition/ui/frmpbxcmdopt.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace wdorn;

namespace {

// Gives each template its own text and the two intervals different numbers, so a dialog that mixes
// up two fields fails a comparison.
void fillFormat(ThdgsBase &f)
{
    f.MachineName = QStringLiteral("测试交换机");
    TCmdOpt &o = f.CmdOpt;
    o.chrInterval = 5;
    o.cmdInterval = 300;
    o.cmdBeginSendHd = QStringLiteral("0xaa 0x01");
    o.cmdRequestHD = QStringLiteral("0xaa 0x02");
    o.cmdStopSendHd = QStringLiteral("0xaa 0x03");
    o.cmdCallRightFormat = QStringLiteral("*10*CallRight*PortNum#");
    o.cmdWakeCallFormat = QStringLiteral("*55*HH*MM#");
    o.cmdFreeDisturbFormat = QStringLiteral("*56#");
    o.cmdCloseFreeDisturbFmt = QStringLiteral("#56#");
    o.cmdLockPhoneFormat = QStringLiteral("*57#");
    o.cmdUnlockPhoneFormat = QStringLiteral("#57#");
    o.cmdSendStyle = TCmdOpt::ByteTemplate;
}

// The nine template boxes, in the order fillFormat() sets their fields. The interval boxes are
// left out because they take digits only and would refuse text such as 0x01.
QList<QLineEdit *> templateEdits(TfrmPbxCmdOpt &d)
{
    return {d.EditCmdBeginSendHd, d.EditCmdRequestHd, d.EditCmdStopSendHd, d.EditCmdCallRightFmt, d.EditCmdWakeCallFmt,
            d.EditCmdFreeDisturbFmt, d.EditCmdCloseFreeDisturbFmt, d.EditCmdLockPhoneFmt, d.EditCmdUnlockPhoneFmt};
}

// Replaces the text through key events, so a box that refuses characters gets the chance to do so,
// which setText() would bypass. Selecting everything first makes Delete empty the box; an empty
// text then sends no keys and leaves it empty.
void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class tst_FrmPbxCmdOpt : public QObject {
    Q_OBJECT
private slots:
    void loadsCaptionAndFields();
    void okStoresTrimmedTemplates();
    void intervalsNotANumberStoreOne_data();
    void intervalsNotANumberStoreOne();
    void okWithoutChangeKeepsFormat();
    void cancelStoresNothing();

private:
    test::TestHome m_home;
};

// The dialog fills its controls in the constructor, so they can be checked without showing it.
void tst_FrmPbxCmdOpt::loadsCaptionAndFields()
{
    ThdgsBase f;
    fillFormat(f);
    TfrmPbxCmdOpt d(nullptr, &f);
    QCOMPARE(d.windowTitle(), QStringLiteral("测试交换机---交换机指令设置"));
    // The global pointer is set while a dialog lives; cancelStoresNothing() checks that it is null
    // again after destruction.
    QCOMPARE(frmPbxCmdOpt, &d);
    QCOMPARE(d.EditCmdRequestHd->text(), QStringLiteral("0xaa 0x02"));
    QCOMPARE(d.EditCmdUnlockPhoneFmt->text(), QStringLiteral("#57#"));
    QCOMPARE(d.EditChrInterval->text(), QStringLiteral("5"));
    QCOMPARE(d.EditCmdInterval->text(), QStringLiteral("300"));
    QCOMPARE(d.ComboBoxCmdSendStyle->currentText(), QStringLiteral("按十六进制方式发送"));
    QVERIFY(d.EditCmdCallRightFmt->toolTip().startsWith(QStringLiteral("16进制格式举列: 0xEA 0x14 PortNum")));
    // Interval boxes take digits only.
    QTest::keyClicks(d.EditChrInterval, QStringLiteral("x7"));
    // The x is refused and the 7 goes in after the loaded 5, giving 57.
    QCOMPARE(d.EditChrInterval->text(), QStringLiteral("57"));
}

void tst_FrmPbxCmdOpt::okStoresTrimmedTemplates()
{
    ThdgsBase f;
    fillFormat(f);
    TfrmPbxCmdOpt d(nullptr, &f);
    retype(d.EditCmdBeginSendHd, QStringLiteral("   0xaa 0x02  "));
    // setText() puts the tab and the line end straight into the box, so trimming is checked for
    // them as well as for typed spaces.
    d.EditCmdWakeCallFmt->setText(QStringLiteral("\t*55*HH*MM#\r\n"));
    retype(d.EditCmdLockPhoneFmt, QStringLiteral("   "));
    d.ComboBoxCmdSendStyle->setCurrentIndex(1);
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(f.CmdOpt.cmdBeginSendHd, QStringLiteral("0xaa 0x02"));
    QCOMPARE(f.CmdOpt.cmdWakeCallFormat, QStringLiteral("*55*HH*MM#"));
    // Only blanks were typed, so trimming leaves an empty template and the old *57# must not
    // survive.
    QCOMPARE(f.CmdOpt.cmdLockPhoneFormat, QString());
    QCOMPARE(f.CmdOpt.cmdSendStyle, int(TCmdOpt::TextTemplate));
    // A field nobody touched goes through the box and back unchanged.
    QCOMPARE(f.CmdOpt.cmdInterval, 300);
}

// Text that gives no int is stored as 1. The fallback is not a lower limit: 0 is a number and is
// stored as 0.
void tst_FrmPbxCmdOpt::intervalsNotANumberStoreOne_data()
{
    QTest::addColumn<QString>("chr");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<int>("chrStored");
    QTest::addColumn<int>("cmdStored");
    QTest::newRow("both empty") << QString() << QString() << 1 << 1;
    QTest::newRow("numbers") << QStringLiteral("20") << QStringLiteral("0") << 20 << 0;
    // 99999999999 is all digits but exceeds the int maximum of 2147483647, so it counts as no
    // number; the other box still stores its own 1500.
    QTest::newRow("too large") << QStringLiteral("99999999999") << QStringLiteral("1500") << 1 << 1500;
}

// The format starts with 5 and 300, so a stored 1 shows that the old value was replaced and not
// merely kept.
void tst_FrmPbxCmdOpt::intervalsNotANumberStoreOne()
{
    QFETCH(QString, chr);
    QFETCH(QString, cmd);
    QFETCH(int, chrStored);
    QFETCH(int, cmdStored);
    ThdgsBase f;
    fillFormat(f);
    TfrmPbxCmdOpt d(nullptr, &f);
    retype(d.EditChrInterval, chr);
    retype(d.EditCmdInterval, cmd);
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
    QCOMPARE(f.CmdOpt.chrInterval, chrStored);
    QCOMPARE(f.CmdOpt.cmdInterval, cmdStored);
}

void tst_FrmPbxCmdOpt::okWithoutChangeKeepsFormat()
{
    ThdgsBase f;
    fillFormat(f);
    const TCmdOpt before = f.CmdOpt;
    TfrmPbxCmdOpt d(nullptr, &f);
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
    QVERIFY(f.CmdOpt == before);
}

void tst_FrmPbxCmdOpt::cancelStoresNothing()
{
    ThdgsBase f;
    fillFormat(f);
    // A copy taken before the dialog exists, so the comparison covers whatever TCmdOpt's
    // operator== looks at.
    const TCmdOpt before = f.CmdOpt;
    {
        TfrmPbxCmdOpt d(nullptr, &f);
        for (QLineEdit *e : templateEdits(d))
            retype(e, QStringLiteral("0x01"));
        // OK would store 1 for this empty box and 9 for the next, both different from the loaded 5
        // and 300, so an unwanted store would show.
        retype(d.EditChrInterval, QString());
        retype(d.EditCmdInterval, QStringLiteral("9"));
        d.ComboBoxCmdSendStyle->setCurrentIndex(1);
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }
    QVERIFY(f.CmdOpt == before);
    QCOMPARE(frmPbxCmdOpt, nullptr);
    // The close box and Esc cancel too.
    TfrmPbxCmdOpt d(nullptr, &f);
    d.show();
    retype(d.EditCmdStopSendHd, QStringLiteral("0x09"));
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(f.CmdOpt == before);
}

// Widgets need a QApplication, which this main creates. The moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_FrmPbxCmdOpt)
#include "tst_frmpbxcmdopt.moc"
