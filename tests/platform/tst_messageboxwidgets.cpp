/*
 * Answers real message boxes from a timer and checks both the returned answer and what the box
 * showed. A test first arms the timer, then makes a call that blocks until its box closes; the
 * timer fires meanwhile, records text, caption and icon, and presses a button. The recordings are
 * shared by the test functions and emptied before each one, so a test compares only its own box.
 */
#include "platform/mainthread.h"
#include "platform/messagebox.h"
#include "platform/ui/messageboxwidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace wdorn;

class TestMessageBoxWidgets : public QObject {
    Q_OBJECT

private:
    QStringList seenTexts;
    QStringList seenCaptions;
    QList<QMessageBox::Icon> seenIcons;

    // Presses the given button of the next message box once it is shown.
    void pressWhenShown(QMessageBox::StandardButton button)
    {
        // Must be started before the call under test, because that call does not return until the
        // box is answered.
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [this, timer, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before the click, so that no later tick records the same box twice.
            timer->stop();
            timer->deleteLater();
            seenTexts.append(box->text());
            seenCaptions.append(box->windowTitle());
            seenIcons.append(box->icon());
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->reject();
        });
        timer->start();
    }

private slots:
    void initTestCase() { QtMessageBoxes::installDefault(); }
    void init()
    {
        seenTexts.clear();
        seenCaptions.clear();
        seenIcons.clear();
    }

    void answersFromTheBox_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }

    void answersFromTheBox()
    {
        QFETCH(int, press);
        QFETCH(bool, expected);
        pressWhenShown(QMessageBox::StandardButton(press));
        QCOMPARE(askYesNo(QStringLiteral("确定要删除吗?")), expected);
        QCOMPARE(seenTexts, QStringList{QStringLiteral("确定要删除吗?")});
        QCOMPARE(seenCaptions, QStringList{QStringLiteral("提示")});
        // value(0) yields a default icon on an empty list, so a missing box fails the comparison
        // and does not index out of range.
        QCOMPARE(seenIcons.value(0), QMessageBox::Question);
    }

    void escapeAnswersNo()
    {
        pressWhenShown(QMessageBox::Cancel);  // not on the box: rejected like the close box
        QVERIFY(!askYesNo(QStringLiteral("继续?"), true));
    }

    void fromWorkerThread()
    {
        pressWhenShown(QMessageBox::Ok);
        QThread *worker = QThread::create([] { showError(QStringLiteral("串口打开失败")); });
        QEventLoop loop;
        // The loop keeps the main thread handling events while the worker waits for its answer.
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec();
        worker->wait();
        delete worker;
        QCOMPARE(seenTexts, QStringList{QStringLiteral("串口打开失败")});
        QCOMPARE(seenIcons.value(0), QMessageBox::Critical);
    }
};

QTEST_MAIN(TestMessageBoxWidgets)
#include "tst_messageboxwidgets.moc"
