// Windows that any thread may drive: the message window's coloured lines, the pop-up notice, the
// progress form, the progress bar and the please-wait window.
#include "common/testenv.h"
#include "start/vlqorvappmgr.h"
#include "ui/components/vlspeedbutton.h"
#include "ui/frmcomminfo.h"
#include "ui/components/frmlengthyhint.h"
#include "ui/components/frmprogress.h"
#include "ui/frmtraymsghint.h"
#include "ui/components/inputguard.h"
#include "ui/vlprogresshint.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace wdorn;

namespace {

// Runs fn on a worker thread while the main thread keeps its event loop running (the worker's
// calls wait for the main thread).
void onWorker(const std::function<void()> &fn)
{
    // The main thread must not simply wait for the worker here: calls that the worker hands to the
    // main thread would find nobody to run them, and both would stand still.
    QThread *t = QThread::create(fn);
    QEventLoop loop;
    // Connected before the start so that a worker finishing at once is not missed. The signal
    // crosses threads and is queued until the loop runs.
    QObject::connect(t, &QThread::finished, &loop, &QEventLoop::quit);
    t->start();
    // Ends the wait after ten seconds if the worker hangs. With the loop as context object, the
    // timer has no effect once the loop is gone.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // When the time limit ended the wait, this leaves the function before the delete. Destroying a
    // QThread that is still running would abort the program.
    QVERIFY(t->isFinished());
    delete t;
}

// Collects the notices that exist at this moment. The order of topLevelWidgets is not an order of
// creation, so a caller that needs one has to sort.
QList<TfrmTrayMsgHint *> popups()
{
    QList<TfrmTrayMsgHint *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<TfrmTrayMsgHint *>(w))
            out << p;
    }
    return out;
}

} // namespace

class TestFeedbackWindows : public QObject {
    Q_OBJECT
    test::TestHome m_home;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        // Set once before any window is created, so that the time texts checked below have one
        // form whatever the machine's locale.
        SetAppLocaleFormats();
    }

    void messageLinesAndColours()
    {
        TfrmCommInfo *info = EnsureCommInfoForm();
        QCOMPARE(info->windowTitle(), QStringLiteral("通讯状态"));
        onWorker([] {
            PostCommInfoLine(QStringLiteral("已连接到交换机"), 0xFFFFFF);
            PostCommInfoLine(QStringLiteral("串口打开失败\r\n请检查设置"), 0x00FFFF);
            PostCommInfoLine(QStringLiteral("命令发送失败"), 0xF0FBFF);
        });
        // One line stands there before the first entry. An entry is a time line, its text and a
        // line of dashes, so the entries take 3, 4 and 3 lines. The second has four because its
        // text is split at CR LF.
        QTRY_COMPARE(info->Lines().size(), 1 + 3 + 4 + 3);
        const QStringList lines = info->Lines();
        QVERIFY(lines[1].startsWith(QStringLiteral("更新时间：")));
        QCOMPARE(lines[2], QStringLiteral("已连接到交换机"));
        QCOMPARE(lines[3], QString(34, u'-'));
        QCOMPARE(lines[5], QStringLiteral("串口打开失败"));
        QCOMPARE(lines[6], QStringLiteral("请检查设置"));
        QCOMPARE(info->LineColor(1), QColor(255, 255, 255));
        QCOMPARE(info->LineColor(4), QColor(255, 255, 0));  // 0x00FFFF is yellow
        QCOMPARE(info->LineColor(7), QColor(255, 255, 0));
        // The lowest byte is red: 0xF0FBFF gives red 0xFF = 255, green 0xFB = 251 and blue 0xF0 =
        // 240.
        QCOMPARE(info->LineColor(9), QColor(255, 251, 240));
        QCOMPARE(info->RichEditMsg()->palette().color(QPalette::Base), QColor(0, 128, 128));

        // Forty entries of three lines add 120 to the 11 present. The window must drop old lines
        // to stay within 102, while the newest entry stays whole at the end.
        for (int i = 0; i < 40; ++i)
            info->ShowCommInfo(QStringLiteral("第%1条").arg(i), 0xFFFFFF);
        const QStringList after = info->Lines();
        QVERIFY(after.size() <= 102);
        QCOMPARE(after[after.size() - 2], QStringLiteral("第39条"));
        QCOMPARE(after.last(), QString(34, u'-'));
        delete info;
        // The accessor gives null once the form is deleted, which is how a later message finds
        // that it has no window.
        QVERIFY(!frmCommInfo());
        PostCommInfoLine(QStringLiteral("无窗口"), 0xFFFFFF);  // dropped without error
        // Lets anything the post may have queued run now, within this test.
        QCoreApplication::processEvents();
    }

    // An entry taller than the window (a store failure with its SQL statement) shows its beginning:
    // the time line and the Chinese sentence in view, the statement below.
    void longEntryShowsItsBeginning()
    {
        TfrmCommInfo *info = EnsureCommInfoForm();
        // Small enough that the thirty statement lines cannot fit. The ten short entries before
        // the long one put earlier text above it, so its beginning is not simply the top of the
        // document.
        info->resize(400, 200);
        info->show();
        QVERIFY(QTest::qWaitForWindowExposed(info));
        for (int i = 0; i < 10; ++i)
            info->ShowCommInfo(QStringLiteral("第%1条").arg(i), 0xFFFFFF);
        QStringList sql;
        // Both places take the same number: 7 gives '807' and '01017'.
        for (int i = 0; i < 30; ++i)
            sql << QStringLiteral("insert into gnhd (PhoneNum, callNum) values ('80%1', '0101%1')").arg(i);
        const QString sentence = QStringLiteral("话单存储失败，已收到的话单保存在接收日志中，不会丢失；数据库恢复后自动重新存储。");
        info->ShowCommInfo(sentence + QStringLiteral("\r\n") + sql.join(QStringLiteral("\r\n")), 0x00FFFF);
        QTextEdit *edit = info->RichEditMsg();
        QTextDocument *doc = edit->document();
        QTextBlock line;
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
            if (b.text() == sentence)
                line = b;
        QVERIFY(line.isValid());
        // The block's rectangle is in document coordinates and the scroll bar's value is the top
        // of the visible part, so the sentence is in view when it lies between that value and the
        // value plus the viewport height.
        const QRectF r = doc->documentLayout()->blockBoundingRect(line);
        const int top = edit->verticalScrollBar()->value();
        QVERIFY2(r.top() >= top && r.bottom() <= top + edit->viewport()->height(),
                 qPrintable(QStringLiteral("line %1..%2, view %3+%4").arg(r.top()).arg(r.bottom()).arg(top).arg(edit->viewport()->height())));
        // A short entry afterwards scrolls to the end again.
        info->ShowCommInfo(QStringLiteral("话单存储已恢复正常。"), 0xFFFFFF);
        QCOMPARE(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
        delete info;
    }

    void popupFromWorker()
    {
        QWidget active;
        active.show();
        QApplication::setActiveWindow(&active);
        onWorker([] {
            ShowTrayMsgHint(QString(), QStringLiteral("计费数据更新完毕."), 20000);
            ShowTrayMsgHint(QStringLiteral("备份"), QStringLiteral("第一行\n第二行"), 15000);
            ShowTrayMsgHint(QStringLiteral("三"), QStringLiteral("c"), 300);
        });
        QTRY_COMPARE(popups().size(), 3);
        QList<TfrmTrayMsgHint *> shown = popups();
        // Sorting by falling interval gives fixed places: 20000 first, 15000 second and 300 last,
        // whatever order the widgets were listed in.
        std::sort(shown.begin(), shown.end(), [](auto *a, auto *b) { return a->TimerHide()->interval() > b->TimerHide()->interval(); });
        // The first notice was given an empty title and must show this default.
        QCOMPARE(shown[0]->PanelTitle()->Caption(), QStringLiteral("消息窗口提示"));
        QCOMPARE(shown[1]->PanelTitle()->Caption(), QStringLiteral("备份"));
        QCOMPARE(shown[0]->TimerHide()->interval(), 20000);
        QCOMPARE(shown[1]->TimerHide()->interval(), 15000);
        const QStringList lines = shown[0]->Lines();
        // The time in brackets comes first, then the message. The message of the second notice is
        // split at its line break, which gives two lines after the time.
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]$")).match(lines[0]).hasMatch());
        QCOMPARE(lines[1], QStringLiteral("计费数据更新完毕."));
        QCOMPARE(shown[1]->Lines().mid(1), QStringList({QStringLiteral("第一行"), QStringLiteral("第二行")}));
        QCOMPARE(shown[0]->size(), QSize(279, 179));
        // Slid into the bottom-right corner of the work area, all at one place.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right and bottom name the last pixel inside, hence the + 1. In a work area of 800
        // by 600 at the origin this gives x = 800 - 279 = 521 and y = 600 - 179 = 421.
        QTRY_COMPARE(shown[0]->pos(), QPoint(area.right() + 1 - 279, area.bottom() + 1 - 179));
        QTRY_VERIFY(shown[0]->TimerHide()->isActive());
        QCOMPARE(shown[1]->pos(), shown[0]->pos());
        // Shown without taking the activation (the offscreen platform activates every shown
        // window, so the request is checked, not the window manager).
        QVERIFY(shown[0]->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(shown[0]->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        // The short one closes by its timer, the others by the close button.
        QPointer<TfrmTrayMsgHint> shortOne = shown[2];
        QTRY_VERIFY_WITH_TIMEOUT(!shortOne, 3000);
        QPointer<TfrmTrayMsgHint> first = shown[0];
        // The close button is not necessarily enabled while the notice is still appearing, so the
        // click waits for it.
        QTRY_VERIFY(first->SpeedBtnClose()->isEnabled());
        first->SpeedBtnClose()->click();
        QTRY_VERIFY(!first);
        // Deleted by hand, since its own interval of 15 seconds would outlast the test.
        delete shown[1];
        // The area does not start at the origin, so its offset counts too: 100 + 800 - 279 = 621
        // and 50 + 600 - 179 = 471.
        QCOMPARE(TfrmTrayMsgHint::RestingPosition(QRect(100, 50, 800, 600), QSize(279, 179)), QPoint(621, 471));
    }

    void progressFormFromWorker()
    {
        QWidget owner;
        owner.show();
        auto *hint = new TvlVclProgressHint;
        onWorker([hint] {
            // This early step must not be counted either: the five steps after ShowProgress end at
            // 5/5.
            hint->StepProgress(QStringLiteral("早了"), 1);  // before the form: nothing
            hint->ShowProgress(nullptr, 0, 5, true);
            for (int i = 0; i < 5; ++i)
                hint->StepProgress(QStringLiteral("正在过滤GJHD的重复记录，请稍后..."), 1);
        });
        TfrmProgress *form = hint->Form();
        QVERIFY(form);
        QCOMPARE(form->lblProgressMsg()->text(), QStringLiteral("正在过滤GJHD的重复记录，请稍后...(5/5)"));
        QCOMPARE(form->CGaugeProgress()->value(), 5);
        QCOMPARE(form->CGaugeProgress()->maximum(), 5);
        // While the form is up, other windows are disabled and the input guard is installed. Both
        // must be undone when the hint is deleted.
        QVERIFY(!owner.isEnabled());
        QVERIFY(InputGuard::isInstalled());
        QCOMPARE(form->PanelText(1), QStringLiteral("本段时长："));
        // Refreshes the time panels now, so the pattern check does not depend on waiting for an
        // update.
        form->UpdateTimes();
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")).match(form->PanelText(4)).hasMatch());
        onWorker([hint] {
            // A second call reuses the form and starts the count again, so one step gives 1/3. The
            // percent sign in the text is kept as written and not read as a format.
            hint->ShowProgress(nullptr, 0, 3, false);
            hint->StepProgress(QStringLiteral("100%完成"), 1);
        });
        QCOMPARE(form->lblProgressMsg()->text(), QStringLiteral("100%完成(1/3)"));
        // Deleting the hint from the worker must restore the owner and remove the guard before
        // onWorker returns.
        onWorker([hint] { delete hint; });
        QVERIFY(owner.isEnabled());
        QVERIFY(!InputGuard::isInstalled());
    }

    void progressBarFromWorker()
    {
        auto *hint = new TvlProgressHint;
        onWorker([hint] {
            hint->SetRange(0, 8, true);
            // Ten steps on a range of eight: the position and the count stop at 8. The "%d" in the
            // text stays as it is.
            for (int i = 0; i < 10; ++i)
                hint->StepIt(QStringLiteral("备份表 %d"));
        });
        QVERIFY(hint->Bar());
        QCOMPARE(hint->Bar()->Position(), 8);
        QCOMPARE(hint->Bar()->StepText(), QStringLiteral("备份表 %d(8/8)"));
        QVERIFY(hint->Bar()->CaptionText().startsWith(QStringLiteral("备份表 %d(8/8) [ 00:00:")));
        // For 1024 by 768 the bar takes three quarters of the width, 768, leaving 128 on either
        // side. Its top is 384 - 20 = 364, as 41 / 2 is rounded down.
        QCOMPARE(TvlProgressBar::BarGeometry(QSize(1024, 768)), QRect(128, 384 - 41 / 2, 768, 41));
        onWorker([hint] { delete hint; });
        QVERIFY(!InputGuard::isInstalled());
    }

    void pleaseWaitFromWorker()
    {
        QWidget owner;
        owner.show();
        auto *hint = new TvlLengthyHint;
        onWorker([hint] { hint->SetHintText(QStringLiteral("正在关闭线程 THdExtractThread ，请稍后...")); });
        TfrmLengthyHint *w = hint->Window();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(!owner.isEnabled());
        // Replaces the running clock with a fixed 1016 ms, so the elapsed time is exactly
        // 00:00:01.016 in the comparisons below.
        w->setElapsedSource([] { return qint64(1016); });
        onWorker([hint] { hint->SetHintText(QStringLiteral("abc")); });
        QCOMPARE(w->lblHint()->text(), QStringLiteral(" abc(00:00:01.016)"));
        onWorker([hint] { hint->SetHintText(QStringLiteral(" 已有空格")); });
        // A text that already begins with a space gets no second one, while "abc" above was given
        // one. An empty text becomes a single space before the time.
        QCOMPARE(w->Text(), QStringLiteral(" 已有空格"));
        onWorker([hint] { hint->SetHintText(QString()); });
        QCOMPARE(w->lblHint()->text(), QStringLiteral(" (00:00:01.016)"));
        // A long text widens the window; a short one later does not shrink it.
        const QSize before = w->size();
        onWorker([hint] { hint->SetHintText(QString(120, u'长')); });
        const QSize wide = w->size();
        QVERIFY(wide.width() > before.width());
        onWorker([hint] { hint->SetHintText(QStringLiteral("x")); });
        // The window keeps its largest size, so it does not jump while texts of different length
        // follow each other.
        QCOMPARE(w->size(), wide);
        // Clicks elsewhere are swallowed while it exists.
        QVERIFY(InputGuard::isInstalled());
        onWorker([hint] { delete hint; });
        QVERIFY(owner.isEnabled());
        QVERIFY(!InputGuard::isInstalled());
    }
};

QTEST_MAIN(TestFeedbackWindows)
#include "tst_feedbackwindows.moc"
