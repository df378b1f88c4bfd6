// What the reception tells an operator, through the program's own shell: lines that arrive before
// any record format exists are named in the message window and in the pop-up message window (seen
// whatever window is in front), and the refusals of a link lead with their Chinese text.
#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/socketlinks.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"
#include "platform/vlexception.h"
#include "ui/dornshell.h"
#include "ui/frmtraymsghint.h"

#include <QApplication>
#include <QtTest>

using namespace wdorn;

namespace {

class RecordingCommInfo : public QObject, public CommInfoWindow {
public:
    RecordingCommInfo() { SetCommInfoWindow(this); }
    ~RecordingCommInfo() override { SetCommInfoWindow(nullptr); }
    void AddCommInfo(const QString &text, quint32) override { lines << text; }
    QStringList lines;
};

QStringList popupLines()
{
    QStringList lines;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *hint = qobject_cast<TfrmTrayMsgHint *>(w))
            lines << hint->Lines();
    return lines;
}

bool leadsInChinese(const QString &text)
{
    return !text.isEmpty() && text.front().unicode() >= 0x4E00 && text.front().unicode() <= 0x9FFF;
}

} // namespace

class tst_ReceptionNotices : public QObject {
    Q_OBJECT
    test::TestHome m_home;

private slots:
    void linesWithoutFormat()
    {
        ShellInstallation shell;
        RecordingCommInfo comm;
        {
            THdExtractThread none(std::unique_ptr<ThdgsBase>{});
            QCOMPARE(none.AddBytes(QByteArray("801,114\n")), 1);
            QCOMPARE(none.AddBytes(QByteArray("802,115\n")), 1);
        }
        const QString text = QStringLiteral("未设置话单格式，收到的数据只保存在原始数据文件中。");
        QTRY_VERIFY_WITH_TIMEOUT(comm.lines.contains(text), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(popupLines().join(u'\n').contains(text), 20000);
        QVERIFY(popupLines().join(u'\n').contains(QStringLiteral("请在“交换机话单格式设置”中设置话单格式。")));
        QCOMPARE(comm.lines.count(text), 1);  // once per start
    }

    void linkWithoutAddress()
    {
        TcpClientLink link(false);
        QString message;
        try {
            link.Open(QStringLiteral("  "), 9100);
        } catch (const std::exception &e) {
            message = ExceptionMessage(e);
        }
        QVERIFY2(leadsInChinese(message), qPrintable(message));
        QVERIFY(message.endsWith(QStringLiteral("No address specified")));
    }
};

QTEST_MAIN(tst_ReceptionNotices)
#include "tst_receptionnotices.moc"
