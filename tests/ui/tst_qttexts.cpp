// Qt's own texts in Chinese on a machine without a Chinese locale (LC_ALL=C), and message boxes
// centred over the window the operator works in.
#include "platform/qttranslations.h"
#include "platform/ui/messageboxwidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace wdorn;

namespace {

// Runs check on the next modal dialog once it shows, then closes it.
void onNextModal(std::function<void(QWidget *)> check)
{
    // The timer has no parent because this function returns before the dialog opens; the callback
    // deletes it after the first hit. Callers must arm it before the blocking call, as nothing
    // after that call runs while the dialog is up.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        // Stopping comes before check and the closing click, so that events handled during either
        // cannot bring a second run for the same dialog.
        timer->stop();
        timer->deleteLater();
        check(w);
        // A message box is closed through its escape button, so its caller gets that button as the
        // answer; a box without one is rejected like other dialogs.
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->escapeButton())
            box->escapeButton()->click();
        else if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    });
    timer->start();
}

QStringList buttonTexts(QWidget *box)
{
    QStringList texts;
    for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
        texts << b->text();
    // findChildren follows the order in which the box was built, so the texts are sorted to be
    // comparable. Sorting is by character code: 取消 (U+53D6) comes before 确定 (U+786E), and the
    // expected lists are written in that order.
    texts.sort();
    return texts;
}

} // namespace

class TestQtTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The Chinese texts prove something only while the system locale is really C, which main
        // arranges.
        QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
        QVERIFY(InstallQtTranslations());
        QtMessageBoxes::installDefault();
    }

    void messageBoxButtons_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("ok cancel") << int(MessageBoxes::Ok | MessageBoxes::Cancel)
                                   << QStringList{QStringLiteral("取消"), QStringLiteral("确定")};
        QTest::newRow("yes no") << int(MessageBoxes::Yes | MessageBoxes::No)
                                << QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")};
    }
    // The box is centred over the main window even when no window holds the focus.
    void messageBoxButtons()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        QMainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QStringList seen;
        QWidget *owner = nullptr;
        // Armed before show, which returns once the box is closed; the captured locals are
        // therefore still alive when the callback fills them.
        onNextModal([&](QWidget *box) {
            seen = buttonTexts(box);
            owner = box->parentWidget();
        });
        MessageBoxes::instance()->show(MessageBoxes::Question, QStringLiteral("提示"), QStringLiteral("继续吗？"),
                                       buttons, MessageBoxes::No);
        QCOMPARE(seen, texts);
        QCOMPARE(owner, &main);
    }

    void fileDialogLabels()
    {
        QFileDialog dlg(nullptr, QStringLiteral("另存为"));
        // The labels and buttons are found by object name among the dialog's children, which needs
        // Qt's own widget dialog instead of the platform's.
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(dlg.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("查找范围："));
        QCOMPARE(dlg.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text(), QStringLiteral("文件名称(&N)："));
        QCOMPARE(dlg.findChild<QLabel *>(QStringLiteral("fileTypeLabel"))->text(), QStringLiteral("文件类型："));
        auto *box = dlg.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QCOMPARE(box->button(QDialogButtonBox::Save)->text(), QStringLiteral("保存(&S)"));
        QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }

    void printDialog()
    {
        QPrinter printer;
        QPrintDialog dlg(&printer);
        QString title;
        // exec blocks until the callback has rejected the dialog, so the title has to be read from
        // inside the callback.
        onNextModal([&](QWidget *w) { title = w->windowTitle(); });
        dlg.exec();
        QCOMPARE(title, QStringLiteral("打印"));
    }
};

int main(int argc, char *argv[])
{
    // A machine without a Chinese locale.
    qputenv("LC_ALL", "C");
    // The environment has to be complete before QApplication is constructed; initTestCase then
    // checks that the locale came out as C.
    qputenv("LANG", "C");
    qputenv("LANGUAGE", "");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TestQtTexts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qttexts.moc"
