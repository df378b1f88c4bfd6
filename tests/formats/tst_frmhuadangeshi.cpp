// The record-format editor driven through its controls in the program's own composition: formats
// of both kinds built from sample lines, saved, listed, chosen and reopened; export and import; the
// refusals that keep the stored format readable; the dependent fields; the raw-data panel's finder,
// bounded view and test run.
#include "acquisition/commnotify.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "app/shellservices.h"
#include "billing/huadan.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/hdlineparse.h"
#include "formats/ui/frmhuadangeshi.h"
#include "formats/ui/frmhuadangeshilist.h"
#include "formats/ui/frmpbxcallright.h"
#include "formats/ui/frmpbxcalltype.h"
#include "formats/ui/frmselhuanhangchar.h"
#include "formats/vlhdgsclasses.h"
#include "formats/vlfetchedhd.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/settingsstore.h"
#include "ui/programcomposition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QtTest>

using namespace wdorn;

namespace {

// Counted from column 1, the caller is in 1-4, the called number in 7-18, the trunk in 22-24, the
// date and time in 27-45 and the duration in 47-54. typePosFormat holds these same numbers, so
// moving one character here breaks it.
const QString kPosLine = QStringLiteral("8001  013912345678   T05  2026-12-14 09:30:15 00:02:05");
// Split at commas, field 1 is the caller, 2 the called number, 3 the trunk, 4 the start and 5 the
// duration in seconds. The tests expect the 95 to be shown as 00:01:35.
const QString kSepLine = QStringLiteral("8002,075588889999,T02,2026-12-14 10:00:00,95,");

// Runs f on the next modal dialog of class T once it is up (the modal loop keeps running).
template <class T>
void onModal(std::function<void(T &)> f)
{
    // The caller must arm this before the click that opens the dialog: that click does not return
    // until the dialog closes, so only a timer fired by the dialog's own event loop can reach it.
    auto *timer = new QTimer;
    auto *waited = new QElapsedTimer;
    waited->start();
    QObject::connect(timer, &QTimer::timeout, [timer, waited, f] {
        if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before f runs, because f may process events itself and a second tick would
            // then enter f again. The timer owns this lambda, so it is released with deleteLater
            // and not deleted on the spot.
            timer->stop();
            timer->deleteLater();
            delete waited;
            f(*d);
            if (d->isVisible())  // a failed check inside f: do not leave the modal loop hanging
                d->reject();
        } else if (waited->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            delete waited;
            QFAIL("no modal dialog");
        }
    });
    // Polls every 10 ms. If no dialog of class T turns up within 10 seconds, the test is marked as
    // failed and the polling ends.
    timer->start(10);
}

// Types text key by key, Chinese characters too (as an input method delivers them).
void typeText(QWidget *w, const QString &text)
{
    // The text travels in the event while the key is Key_unknown, so a character with no key of
    // its own reaches the widget as typed input. Unlike setText, this passes through the edit's
    // validator and length limit.
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces the contents by key events, so the handlers tied to typing run as they would for a
// user. Tests that need a value which cannot be typed call setText instead.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

// Edits a grid cell through its in-place editor.
void editCell(QTableWidget *grid, int row, int column, const QString &text)
{
    // The item at this row and column must already exist, since its address is used both to open
    // the editor and to find the cell's rectangle.
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    QLineEdit *editor = nullptr;
    const QRect cell = grid->visualItemRect(grid->item(row, column));
    // The viewport can hold other line edits, hidden ones included, so the editor is recognised as
    // the visible one whose centre lies inside the cell. For example, a picker placed over another
    // column is passed over.
    for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible() && cell.contains(e->geometry().center()))
            editor = e;
    // A failure here returns from this helper only; the test goes on, but is already recorded as
    // failed.
    QVERIFY(editor);
    editor->selectAll();
    typeText(editor, text);
    // Leaving the cell for the numbering column commits the text.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 0)).center());
    QCoreApplication::processEvents();
}

void click(QAbstractButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

// One Up or Down key is enough because the tests use just the kinds 0 (fixed columns) and 1
// (separated). Up on the first entry stays there, so asking for the kind already shown does no
// harm.
void selectKind(Tfrmhuadangeshi &e, int kind)
{
    QComboBox *c = e.ComboBoxHdFieldExtractStyle;
    c->setFocus();
    QTest::keyClick(c, kind == 0 ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(c->currentIndex(), kind);
}

// The fixed-column layout of kPosLine, typed into the edits.
void typePosFormat(Tfrmhuadangeshi &e)
{
    // Each pair of edits takes the first and last column of one part, counted from 1 and both
    // inclusive: 7 to 18 are the twelve digits of 013912345678. Year, month, day, hour, minute and
    // second each have their own pair.
    selectKind(e, 0);
    const QList<QPair<const char *, const char *>> cols{
        {"EditZhuJiaoFrom", "1"}, {"EditZhuJiaoTo", "4"}, {"EditBeiJiaoFrom", "7"}, {"EditBeiJiaoTo", "18"},
        {"EditZhongJiFrom", "22"}, {"EditZhongJiTo", "24"}, {"EditqsNianFrom", "27"}, {"EditqsNianTo", "30"},
        {"EditqsYueFrom", "32"}, {"EditqsYueTo", "33"}, {"EditqsRiFrom", "35"}, {"EditqsRiTo", "36"},
        {"EditqsShiFrom", "38"}, {"EditqsShiTo", "39"}, {"EditqsFenFrom", "41"}, {"EditqsFenTo", "42"},
        {"EditqsMiaoFrom", "44"}, {"EditqsMiaoTo", "45"}, {"EditShiFrom", "47"}, {"EditShiTo", "48"},
        {"EditFenFrom", "50"}, {"EditFenTo", "51"}, {"EditMiaoFrom", "53"}, {"EditMiaoTo", "54"}};
    for (const auto &[name, value] : cols)
        retype(e.Edit(QLatin1String(name)), QLatin1String(value));
}

void typeSepFormat(Tfrmhuadangeshi &e)
{
    // The kind is chosen first, then the separator, then the field numbers, which count from 1.
    // Field 4 holds the date and time together, so one number replaces the six column pairs of the
    // fixed layout.
    selectKind(e, 1);
    retype(e.EditSeparator, QStringLiteral(","));
    const QList<QPair<const char *, const char *>> idx{
        {"EditZjIndex", "1"}, {"EditBjIndex", "2"}, {"EditTrkIndex", "3"}, {"EditQsDateTime", "4"},
        {"EditDurationIndex", "5"}};
    for (const auto &[name, value] : idx)
        retype(e.Edit(QLatin1String(name)), QLatin1String(value));
}

QStringList previewRow(Tfrmhuadangeshi &e, int row)
{
    // Refreshes at once, so the caller need not wait for the editor's own update. A test that
    // checks the editor's own update must read the grid directly, as
    // previewFollowsChosenAndImportedFormat does.
    e.RefreshPreview();
    QStringList cells;
    // Column 0 carries the row numbering and is left out, so index 0 of the result is grid column
    // 1. Indexes 0 to 2 are caller, trunk and called number, 4 is the start time and 6 the
    // duration; a missing cell gives an empty string.
    for (int c = 1; c <= 8; ++c) {
        const QTableWidgetItem *item = e.GridPreview->item(row, c);
        cells << (item ? item->text() : QString());
    }
    return cells;
}

// Saves through the button and the name dialog.
void saveAs(Tfrmhuadangeshi &e, const QString &name)
{
    // The handler is set up before the button is clicked, because the click stays inside the name
    // dialog until it closes. The name is captured by value, so the handler does not depend on the
    // caller's string.
    onModal<TfrmHuaDanGeShiList>([name](TfrmHuaDanGeShiList &d) {
        retype(d.EditNewHdgsName, name);
        click(d.BtnOk);
    });
    click(e.BtnSaveHDGeShi);
}

void choose(Tfrmhuadangeshi &e, const QString &find)
{
    // Typing into the find box moves the selection to a matching entry, and OK takes that entry.
    // Part of a name is therefore enough, such as 定长 for 定长格式, as long as it fits just one entry.
    onModal<TfrmHuaDanGeShiList>([find](TfrmHuaDanGeShiList &d) {
        typeText(d.EditFind, find);
        click(d.BtnOk);
    });
    click(e.BtnChooseHdgs);
}

// Returns the raw bytes of the settings store, so that a before and after comparison notices a
// change to any key. A file that does not exist gives an empty array, so a store that was absent
// and stays absent compares equal.
QByteArray storeFile()
{
    QFile f(folders::programPath(QStringLiteral("registry/HKLM.ini")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Loads the current format afresh from the store instead of asking the editor, which proves that a
// save or choose really took effect. An empty list means there was no format or the line could not
// be parsed.
QStringList parsedWithCurrent(const QString &line)
{
    std::unique_ptr<ThdgsBase> f = LoadCurrentHdgs();
    TvlFetchedHd r;
    if (!f || ParseHdLine(f.get(), line, r) != 0)
        return {};
    // The order is caller, trunk, called, start, duration, so the trunk comes before the called
    // number although both sample lines have them the other way round. The expected lists in the
    // tests follow this order.
    return {r.CallerNum, r.TrunkNum, r.CalledNum, r.StartDateTime.toStoredText(), r.DurationText};
}

int callRows()
{
    // Adds up the rows of the call tables for kinds 0 to 7, so a record stored under any of these
    // kinds shows up in the total.
    int n = 0;
    for (int kind = 0; kind < 8; ++kind)
        n += SqlFunc->CountRows(CallTableName(kind));
    return n;
}

} // namespace

// Each test, and each data row of a test, gets its own database, message box recorder and program
// composition from init. The recorder and the file chooser answer in place of a user, so only the
// editor's own modal dialogs need onModal.
class TestFrmHuaDanGeShi : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<test::RecordingMessageBoxes> m_boxes;
    std::unique_ptr<ProgramComposition> m_program;
    QStringList m_chosenFiles;  // answers of the file dialog, in order
    // Each request the editor made since init, kept so that a test can check the title and the
    // proposed file name. Clearing the recorded boxes does not clear this list.
    QList<Tfrmhuadangeshi::FileRequest> m_fileRequests;

    // Shows the editor and returns the single instance. The reference is dead once the editor is
    // closed or deleted, after which a test has to call open again.
    Tfrmhuadangeshi &open()
    {
        ShowHuaDanGeShiForm(nullptr, false);
        Tfrmhuadangeshi *e = Tfrmhuadangeshi::instance();
        Q_ASSERT(e);
        return *e;
    }

private slots:
    void initTestCase()
    {
        // One fixed style gives the same widget geometry on each platform, which matters because
        // several tests click at computed positions.
        QApplication::setStyle(QStringLiteral("Fusion"));
        // The chooser is static and captures this object, so it is set once for the whole run and
        // taken away again in cleanupTestCase. Answers are used up in order, and an empty string
        // is returned when none is left.
        Tfrmhuadangeshi::SetFileChooser([this](QWidget *, const Tfrmhuadangeshi::FileRequest &r) {
            m_fileRequests << r;
            return m_chosenFiles.isEmpty() ? QString() : m_chosenFiles.takeFirst();
        });
    }
    void init()
    {
        m_db = std::make_unique<test::TestDatabase>(QStringLiteral("sqlite"));
        QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
        // The tables must exist before a test counts calls, since callRows queries the table of
        // each kind.
        dmConnect->CreateMissingTables(m_db->databaseName());
        m_boxes = std::make_unique<test::RecordingMessageBoxes>();
        // Built after the database and the message box recorder, and destroyed before them in
        // cleanup, so both are in place for its whole life.
        m_program = std::make_unique<ProgramComposition>();
        m_chosenFiles.clear();
        m_fileRequests.clear();
    }
    void cleanup()
    {
        // Does nothing when no editor is open. Otherwise the editor goes first, while the
        // composition, the recorder and the database it was opened under still exist.
        delete Tfrmhuadangeshi::instance();
        // Saving a format starts the extraction thread, so threads must end before the composition
        // and the database are torn down. Otherwise one could run on into the next test.
        StopAllThreads();
        m_program.reset();
        m_boxes.reset();
        m_db.reset();
    }
    // An empty function replaces the lambda that points to this test object, so no later call can
    // reach it.
    void cleanupTestCase() { Tfrmhuadangeshi::SetFileChooser({}); }

    void bothKindsBuiltSavedChosenAndReopened();
    void exportImportRoundTrip();
    void refusalsKeepStoredFormat_data();
    void refusalsKeepStoredFormat();
    void terminatorPicker_data();
    void terminatorPicker();
    void dependentFieldsAndPages();
    void finderHints_data();
    void finderHints();
    void rawViewBoundedAndLamp();
    void testRunShowsRowsAndStoresNothing();
    void callTypesAndRights();
    void fileReceptionRefusesEditor();
    void hostileImportsRefused_data();
    void hostileImportsRefused();
    void columnRefusedAsEditLeft_data();
    void columnRefusedAsEditLeft();
    void libraryEntryOfUnknownKind();
    void previewFollowsChosenAndImportedFormat();
    void buttonsAndTimesInSight();
    void screenshots();
};

// Saves one format of each kind from a single editor, then reopens it and switches between the
// two. After each step the stored format is checked by parsing a line with it, besides what the
// controls show.
void TestFrmHuaDanGeShi::bothKindsBuiltSavedChosenAndReopened()
{
    const QStringList posValues{QStringLiteral("8001"), QStringLiteral("T05"), QStringLiteral("013912345678"),
                                QStringLiteral("2026-12-14 09:30:15"), QStringLiteral("00:02:05")};
    const QStringList sepValues{QStringLiteral("8002"), QStringLiteral("T02"), QStringLiteral("075588889999"),
                                QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("00:01:35")};
    {
        Tfrmhuadangeshi &e = open();
        e.MemoSample->setPlainText(kPosLine + u'\n' + kSepLine);
        typePosFormat(e);
        QStringList row = previewRow(e, 0);
        QCOMPARE(row.mid(0, 3), posValues.mid(0, 3));
        QCOMPARE(row.at(4), posValues.at(3));
        QCOMPARE(row.at(6), posValues.at(4));
        QVERIFY(!e.Saved());
        // The blanks around the name must be trimmed before the question, the label and the store
        // see it, so the checks below expect 定长格式 without them.
        saveAs(e, QStringLiteral("  定长格式 "));
        QCOMPARE(m_boxes->texts().last(), QStringLiteral(" 话单格式保存完毕."));
        QVERIFY(m_boxes->texts().contains(QStringLiteral("确定要保存话单格式为：\"定长格式\" 吗？")));
        QVERIFY(e.Saved());
        QCOMPARE(e.LabelHuaDanGeShi->text(), QStringLiteral("定长格式"));
        QCOMPARE(parsedWithCurrent(kPosLine), posValues);

        typeSepFormat(e);
        QCOMPARE(previewRow(e, 1).mid(0, 3), sepValues.mid(0, 3));
        QCOMPARE(e.GridPreview->item(0, 1)->text(), QStringLiteral("不是话单"));
        saveAs(e, QStringLiteral("分隔格式"));
        QCOMPARE(parsedWithCurrent(kSepLine), sepValues);
        QVERIFY(IsThreadClassRunning(QStringLiteral("THdExtractThread")));  // restarted with the format
        // The block ends here because closing gets rid of the editor and leaves the reference e
        // unusable.
        e.close();
    }
    // The closed editor disappears a little later, from the event loop, hence the wait. Calling
    // open before that could hand back the instance that is about to go.
    QTRY_VERIFY(!Tfrmhuadangeshi::instance());

    // Both are listed, sorted; choosing one makes it current and shows it.
    Tfrmhuadangeshi &e = open();
    // The separated format was saved last and is therefore current, so the reopened editor must
    // show kind 1.
    QCOMPARE(e.ComboBoxHdFieldExtractStyle->currentIndex(), 1);
    onModal<TfrmHuaDanGeShiList>([](TfrmHuaDanGeShiList &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("调用话单格式"));
        QCOMPARE(d.ListViewHDGS->count(), 2);
        typeText(d.EditFind, QStringLiteral("定长"));
        QCOMPARE(d.ListViewHDGS->currentItem()->text(), QStringLiteral("定长格式"));
        click(d.BtnOk);
    });
    click(e.BtnChooseHdgs);
    QVERIFY(e.Saved());
    QCOMPARE(e.ComboBoxHdFieldExtractStyle->currentIndex(), 0);
    QCOMPARE(e.Edit(QStringLiteral("EditBeiJiaoTo"))->text(), QStringLiteral("18"));
    e.MemoSample->setPlainText(kPosLine);
    QCOMPARE(previewRow(e, 0).mid(0, 3), posValues.mid(0, 3));
    QCOMPARE(parsedWithCurrent(kPosLine), posValues);

    choose(e, QStringLiteral("分隔"));
    QCOMPARE(e.EditSeparator->text(), QStringLiteral(","));
    QCOMPARE(parsedWithCurrent(kSepLine), sepValues);
}

// Exports a format, makes another one current, imports the file and exports again. Equal bytes in
// both files show that nothing is lost on the way; a broken file must then leave the store alone.
void TestFrmHuaDanGeShi::exportImportRoundTrip()
{
    Tfrmhuadangeshi &e = open();
    typeSepFormat(e);
    click(e.BtnSaveAsFile);
    // Export works from a saved format, so one that has only been typed is refused.
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("请先保存或调用话单格式.")});
    saveAs(e, QStringLiteral("导出格式"));
    const QString dir = m_db->home()->root();
    const QString a = dir + QStringLiteral("/a.HDG");
    const QString b = dir + QStringLiteral("/b");
    // The temporary object creates an empty file and closes it again at the end of the statement,
    // which is enough for the name to be taken.
    QFile(a).open(QIODevice::WriteOnly);  // exists: refused inside the dialog, asked again
    // The first answer is refused because the file exists, so the chooser is asked again and gives
    // the second. That one has no extension, and the editor adds .HDG, as the opened file below
    // shows.
    m_chosenFiles = {a, dir + QStringLiteral("/first")};
    m_boxes->clear();
    click(e.BtnSaveAsFile);
    QCOMPARE(m_boxes->texts(), (QStringList{QStringLiteral("该文件已存在。"), QStringLiteral(" 话单格式文件保存完毕.")}));
    QCOMPARE(m_fileRequests.last().title, QStringLiteral("将话单格式存为文件"));
    QCOMPARE(m_fileRequests.first().fileName, QStringLiteral("导出格式"));
    QFile first(dir + QStringLiteral("/first.HDG"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray exported = first.readAll();

    // Another kind under another name becomes current, so the import has something visible to
    // replace: the label, the kind and the stored format all have to change back.
    typePosFormat(e);
    saveAs(e, QStringLiteral("另一格式"));
    QCOMPARE(LoadCurrentHdgs()->MachineName, QStringLiteral("另一格式"));
    m_chosenFiles = {first.fileName()};
    click(e.BtnCallFile);
    QCOMPARE(m_fileRequests.last().title, QStringLiteral("调用话单格式文件"));
    QVERIFY(e.Saved());
    QCOMPARE(e.LabelHuaDanGeShi->text(), QStringLiteral("导出格式"));
    QCOMPARE(e.ComboBoxHdFieldExtractStyle->currentIndex(), 1);
    m_chosenFiles = {b};
    click(e.BtnSaveAsFile);
    QFile second(b + QStringLiteral(".HDG"));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), exported);

    // A broken file changes nothing and says why.
    const QByteArray before = storeFile();
    const QString broken = dir + QStringLiteral("/broken.HDG");
    QFile bf(broken);
    QVERIFY(bf.open(QIODevice::WriteOnly));
    // The header is well formed and only the kind is unknown, so the refusal comes from checking
    // the value and not from failing to open the file.
    bf.write("[SoftWare\\VelmoraSoft\\HuaDanGeShi]\nHdFieldExtractStyle=int:7\n");
    bf.close();
    m_chosenFiles = {broken};
    m_boxes->clear();
    click(e.BtnCallFile);
    QCOMPARE(m_boxes->last().caption, QStringLiteral("提示"));
    QVERIFY2(m_boxes->last().text.startsWith(QStringLiteral("话单格式文件“%1”未能调用：").arg(QDir::toNativeSeparators(broken))),
             qPrintable(m_boxes->last().text));
    QVERIFY2(m_boxes->last().text.contains(QStringLiteral("Failed to call RegRestoreKey():")), qPrintable(m_boxes->last().text));
    // After the failed import the editor no longer reports its contents as saved, although the
    // stored bytes below are unchanged.
    QVERIFY(!e.Saved());
    QCOMPARE(storeFile(), before);
}

// Rows with a comma as separator test the name; in the other rows the name is good and the
// separator is at fault. The test tells the two groups apart by that comma.
void TestFrmHuaDanGeShi::refusalsKeepStoredFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("message");
    QTest::newRow("bracket in name") << QStringLiteral("格式[1]") << QStringLiteral(",")
                                     << QStringLiteral("话单格式名称不能含有“[”或“]”。");
    QTest::newRow("control character in name") << QStringLiteral("格式\t1") << QStringLiteral(",")
                                               << QStringLiteral("话单格式名称不能含有控制字符。");
    QTest::newRow("empty name") << QStringLiteral("   ") << QStringLiteral(",") << QStringLiteral("请输入话单格式名称.");
    QTest::newRow("tab separator") << QStringLiteral("制表符") << QStringLiteral("\t")
                                   << QStringLiteral("分隔字符串只能由可打印的半角字符（0x20～0x7E）组成，否则话单行中不会出现它。");
    QTest::newRow("full-width separator") << QStringLiteral("全角") << QStringLiteral("，")
                                          << QStringLiteral("分隔字符串只能由可打印的半角字符（0x20～0x7E）组成，否则话单行中不会出现它。");
    QTest::newRow("empty separator") << QStringLiteral("空") << QString() << QStringLiteral("分隔字符串不能为空。");
}

// A bad name is refused inside the name dialog, which stays open and puts the reason in the edit's
// tooltip. A bad separator is refused earlier, by a message box, and the name is not asked for.
void TestFrmHuaDanGeShi::refusalsKeepStoredFormat()
{
    QFETCH(QString, name);
    QFETCH(QString, separator);
    QFETCH(QString, message);
    Tfrmhuadangeshi &e = open();
    typeSepFormat(e);
    e.EditSeparator->setText(separator);  // pasted: a tab cannot be typed into the edit
    const QByteArray before = storeFile();
    bool nameShown = false;
    if (separator == QStringLiteral(",")) {
        // Capturing by reference works because the handler runs during the click on the save
        // button below, while these locals are alive.
        onModal<TfrmHuaDanGeShiList>([&](TfrmHuaDanGeShiList &d) {
            // Set directly, like the separator, so that the tab in one of the names gets into the
            // edit.
            d.EditNewHdgsName->setText(name);
            click(d.BtnOk);
            // Read between OK and Cancel: the dialog must still be open after the refused OK, and
            // Cancel then ends it so that the click on the save button can return.
            nameShown = d.isVisible();
            QCOMPARE(d.EditNewHdgsName->toolTip(), message);
            click(d.BtnCancel);
        });
    }
    m_boxes->clear();
    click(e.BtnSaveHDGeShi);
    if (separator == QStringLiteral(","))
        QVERIFY(nameShown);
    else
        QCOMPARE(m_boxes->texts(), QStringList{message});
    QCOMPARE(storeFile(), before);
    QVERIFY(!e.Saved());
}

// A stored value of -1 marks a row that must be refused. The rows sit on the edges of the accepted
// ranges: 32 and 126 are the first and last printable characters, and 256 is one more than a byte
// can hold.
void TestFrmHuaDanGeShi::terminatorPicker_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("stored");
    const QString range = QStringLiteral("换行符只能是 1～31 或 127～255，32～126 是话单中的可打印字符，其它数值不会出现在数据中。");
    QTest::newRow("13 accepted") << QStringLiteral("13") << QStringList{QStringLiteral("要将交换机的换行符改为：13 吗？")} << 13;
    QTest::newRow("not a number proposes 10")
        << QStringLiteral("abc") << QStringList{QStringLiteral("要将交换机的换行符改为：10 吗？")} << 10;
    QTest::newRow("0 refused") << QStringLiteral("0") << QStringList{QStringLiteral("系统禁止使用 0 作为换行符！")} << -1;
    QTest::newRow("32 refused") << QStringLiteral("32") << QStringList{range} << -1;
    QTest::newRow("126 refused") << QStringLiteral("126") << QStringList{range} << -1;
    QTest::newRow("256 refused") << QStringLiteral("256") << QStringList{range} << -1;
    QTest::newRow("200 accepted") << QStringLiteral("200") << QStringList{QStringLiteral("要将交换机的换行符改为：200 吗？")} << 200;
}

void TestFrmHuaDanGeShi::terminatorPicker()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, boxes);
    QFETCH(int, stored);
    Tfrmhuadangeshi &e = open();
    // Answers the confirmation question of the accepted rows. In the refused rows a notice appears
    // instead of that question, and nothing is changed.
    m_boxes->queueAnswer(MessageBoxes::Yes);
    const QByteArray before = storeFile();
    onModal<TfrmSelHuanHangChar>([typed](TfrmSelHuanHangChar &d) {
        QCOMPARE(d.ComboHuanHangChar->currentText(), QStringLiteral("10"));
        d.ComboHuanHangChar->setEditText(typed);
        click(d.btnOk);
        // An accepted value closes the dialog, a refused one leaves it open. It then has to be
        // closed here, or the click that opened it would not return.
        if (d.isVisible())
            click(d.btnClose);
    });
    click(e.btnSelectHuanHang);
    QCOMPARE(m_boxes->texts(), boxes);
    if (stored < 0) {
        QCOMPARE(storeFile(), before);
        QCOMPARE(e.LabelHuanHangChar->text(), QStringLiteral("10"));
    } else {
        // The base class is enough to read the terminator back, so this check does not need a
        // complete format of either kind in the store.
        ThdgsBase common;
        common.LoadFromRegistry();
        QCOMPARE(common.HuanHang, stored);
        QCOMPARE(e.LabelHuanHangChar->text(), QString::number(stored));
        QVERIFY(!e.Saved());
    }
}

// Follows how the controls affect each other: fields that exclude one another, boxes that bring or
// hide pages, and what counts as an unsaved change.
void TestFrmHuaDanGeShi::dependentFieldsAndPages()
{
    Tfrmhuadangeshi &e = open();
    selectKind(e, 0);
    // Looks up the instance on each call instead of capturing e, because the editor is deleted and
    // reopened further down and the same lambda is used on the new one.
    const auto visiblePages = [] {
        QTabWidget *pages = Tfrmhuadangeshi::instance()->PageControlHDGS;
        QList<int> v;
        for (int i = 0; i < pages->count(); ++i)
            if (pages->isTabVisible(i))
                v << i;
        return v;
    };
    QCOMPARE(visiblePages(), (QList<int>{0, 1, 3, 6}));
    // The identifier columns and the left filter exclude each other, and the one typed last wins.
    // Typing 3 into the filter resets the 5 to 0, and typing 7 into the identifier resets the
    // filter in turn.
    retype(e.Edit(QStringLiteral("EditInfoIdFrom")), QStringLiteral("5"));
    retype(e.Edit(QStringLiteral("EditbjLeftFilter")), QStringLiteral("3"));
    QCOMPARE(e.Edit(QStringLiteral("EditInfoIdFrom"))->text(), QStringLiteral("0"));
    retype(e.Edit(QStringLiteral("EditInfoIdTo")), QStringLiteral("7"));
    QCOMPARE(e.Edit(QStringLiteral("EditbjLeftFilter"))->text(), QStringLiteral("0"));
    // An emptied column edit does not stay blank but falls back to 0.
    e.Edit(QStringLiteral("EditInfoIdTo"))->clear();
    QCOMPARE(e.Edit(QStringLiteral("EditInfoIdTo"))->text(), QStringLiteral("0"));

    // Both time boxes: no duration page; the account box brings the account page.
    click(e.CheckBoxHDZZSJ);
    QCOMPARE(visiblePages(), (QList<int>{0, 1, 2, 6}));
    QCOMPARE(e.PageControlHDGS->currentIndex(), 2);
    click(e.CheckBoxBContainZH);
    QCOMPARE(e.PageControlHDGS->currentIndex(), 4);
    // The two account boxes exclude each other. Reading the account directly by position hides the
    // identifier edit, and choosing the account inside the called number clears the first box and
    // shows the edit again.
    click(e.CheckBoxZhDirectByPos);
    QVERIFY(e.EditStrZhInfoId->isHidden());
    click(e.CheckBoxBjContainZhId);
    QVERIFY(!e.CheckBoxZhDirectByPos->isChecked());
    QVERIFY(!e.EditStrZhInfoId->isHidden());
    // Typing a column for the account identifier also clears the box for an account inside the
    // called number, so the exclusion holds for edits as well as for boxes.
    retype(e.Edit(QStringLiteral("EditZhInfoIdFrom")), QStringLiteral("9"));
    QVERIFY(!e.CheckBoxBjContainZhId->isChecked());
    retype(e.Edit(QStringLiteral("EditZhInBjLeft")), QStringLiteral("4"));
    retype(e.Edit(QStringLiteral("EditZhangHaoFrom")), QStringLiteral("2"));
    QCOMPARE(e.Edit(QStringLiteral("EditZhInBjLeft"))->text(), QStringLiteral("0"));

    // Neither time box: refused before the name is asked.
    click(e.CheckBoxHDZZSJ);
    click(e.CheckBoxHDQSSJ);
    m_boxes->clear();
    click(e.BtnSaveHDGeShi);
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("起始时间和终止时间不能同时不选!")});

    // An open editor shows the stored format as saved; the boxes alone keep it so, an edit does not;
    // a kind switch keeps the controls' contents.
    delete &e;
    Tfrmhuadangeshi &f = open();
    QVERIFY(f.Saved());
    click(f.CheckBoxHDZZSJ);
    click(f.CheckBoxBContainZH);
    QVERIFY(f.Saved());
    retype(f.Edit(QStringLiteral("EditZhuJiaoTo")), QStringLiteral("4"));
    QVERIFY(!f.Saved());
    retype(f.EditSeparator, QStringLiteral(";"));
    // The switch to the separated kind leaves only pages 5 and 6 in sight, yet the column typed on
    // a page that is now hidden must keep its 4.
    selectKind(f, 1);
    QCOMPARE(visiblePages(), (QList<int>{5, 6}));
    QCOMPARE(f.EditSeparator->text(), QStringLiteral(";"));
    QCOMPARE(f.Edit(QStringLiteral("EditZhuJiaoTo"))->text(), QStringLiteral("4"));
}

// The column counts characters from 1. In A,BC,D column 2 is the first comma and column 3 is B,
// which lies before the second comma; in AB||CD||EF column 6 is D, before the second pair.
void TestFrmHuaDanGeShi::finderHints_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("hint");
    QTest::newRow("fixed column") << 0 << QString() << kPosLine << 7 << QStringLiteral("字符位于第 7 列。");
    QTest::newRow("on first comma") << 1 << QStringLiteral(",") << QStringLiteral("A,BC,D") << 2
                                    << QStringLiteral("光标位于第 1 个分隔符字符串上。");
    QTest::newRow("before B") << 1 << QStringLiteral(",") << QStringLiteral("A,BC,D") << 3
                              << QStringLiteral("字符位于第 2 个分隔符字符串之前。");
    QTest::newRow("after last comma") << 1 << QStringLiteral(",") << QStringLiteral("A,BC,D") << 6
                                      << QStringLiteral("光标位于第 2 个分隔符字符串上。");
    QTest::newRow("two-character separator") << 1 << QStringLiteral("||") << QStringLiteral("AB||CD||EF") << 6
                                             << QStringLiteral("字符位于第 2 个分隔符字符串之前。");
    QTest::newRow("no separator in line") << 1 << QStringLiteral(";") << QStringLiteral("A,B") << 1
                                          << QStringLiteral("该行没有指定的分隔符字符串。");
    // Column 40 lies beyond the two characters of the line, so the press lands in the empty space
    // to the right and must bring a request to click a character.
    QTest::newRow("right of the text") << 0 << QString() << QStringLiteral("AB") << 40
                                       << QStringLiteral("请在某字符前按下鼠标左键！");
}

void TestFrmHuaDanGeShi::finderHints()
{
    QFETCH(int, kind);
    QFETCH(QString, separator);
    QFETCH(QString, line);
    QFETCH(int, column);
    QFETCH(QString, hint);
    Tfrmhuadangeshi &e = open();
    e.show();
    selectKind(e, kind);
    if (kind == 1)
        retype(e.EditSeparator, separator);
    NotifyRawDataLine(line);  // as the extractor sends it
    // The line reaches the view through the event loop, so the text is awaited before any position
    // in it is computed.
    QTRY_COMPARE(e.MemoHDShuJu->toPlainText(), line);
    QTextCursor c(e.MemoHDShuJu->document()->firstBlock());
    // Column 7 becomes cursor position 6, since positions count from 0. The limit keeps column 40
    // of a short line at the end of its text, because setPosition does not accept a position
    // outside the document.
    c.setPosition(std::min<int>(column - 1, int(line.size())));
    // The cursor rectangle lies on the boundary in front of the character, so one pixel to the
    // right puts the press on the character itself.
    QPoint at = e.MemoHDShuJu->cursorRect(c).center() + QPoint(1, 0);
    if (column > line.size())
        at.setX(e.MemoHDShuJu->viewport()->width() - 5);
    // Only the press is sent, because the hint has to be there as soon as the button goes down.
    QTest::mousePress(e.MemoHDShuJu->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(e.MemoHDShuJu->toolTip(), hint);
}

void TestFrmHuaDanGeShi::rawViewBoundedAndLamp()
{
    Tfrmhuadangeshi &e = open();
    for (int i = 0; i < 150; ++i)
        NotifyRawDataLine(QStringLiteral("line %1").arg(i));
    QTRY_VERIFY(e.MemoHDShuJu->toPlainText().endsWith(QStringLiteral("line 149")));
    QVERIFY(e.MemoHDShuJu->document()->blockCount() <= 101);
    QVERIFY(!e.MemoHDShuJu->toPlainText().contains(QStringLiteral("line 48\n")));
    // Received lines feed the preview while no sample is given.
    QCOMPARE(e.GridPreview->rowCount() > 0, true);

    // Two notices in quick succession must still end with the lamp off: it lights up and goes out
    // again without further calls.
    NotifyRawDataArrived();
    NotifyRawDataArrived();
    QTRY_VERIFY(e.LampLit());
    QTRY_VERIFY(!e.LampLit());
}

// A test run parses a file and fills the preview, while the call tables stay empty. The format is
// written straight to the store, so the editor opens with it already in force.
void TestFrmHuaDanGeShi::testRunShowsRowsAndStoresNothing()
{
    ThdgsOfSep format;
    format.zjIndex = 1;
    format.bjIndex = 2;
    format.trkIndex = 3;
    format.qsDateTimeIndex = 4;
    format.durationIndex = 5;
    QVERIFY(format.SaveToRegistry());
    Tfrmhuadangeshi &e = open();
    // Three lines: a record, one that cannot be read, and the record again. This gives the
    // expected summary of 3 lines with 2 records, and preview row 1 stands for the unreadable
    // line.
    const QString file = m_db->home()->writeFile(QStringLiteral("test.txt"),
                                                 (kSepLine + QStringLiteral("\r\nno record here\r\n") + kSepLine +
                                                  QStringLiteral("\r\n"))
                                                     .toUtf8());
    m_chosenFiles = {file};
    click(e.btnTestHuaDanGeshi);
    QCOMPARE(m_fileRequests.last().title, QStringLiteral("调用话单数据文件"));
    QTRY_VERIFY_WITH_TIMEOUT(e.LabelPreview->text().startsWith(QStringLiteral(" 模拟测试结果：")), 20000);
    QCOMPARE(e.LabelPreview->text(), QStringLiteral(" 模拟测试结果：模拟测试完毕：共 3 行，其中话单 2 行，未保存。"));
    QCOMPARE(e.GridPreview->rowCount(), 3);
    QCOMPARE(e.GridPreview->item(0, 3)->text(), QStringLiteral("075588889999"));
    QCOMPARE(e.GridPreview->item(1, 1)->text(), QStringLiteral("不是话单"));
    // Column 9 shows an amount in yuan, so the test run also works out the charge of each call it
    // reads, without storing it.
    QVERIFY(e.GridPreview->item(2, 9)->text().contains(QStringLiteral("元")));
    QCOMPARE(callRows(), 0);

    // A long run stops on request.
    QByteArray big;
    // 200000 records keep the run busy long enough for the second start and the stop request below
    // to meet it while it is still going.
    for (int i = 0; i < 200000; ++i)
        big += kSepLine.toUtf8() + "\r\n";
    m_chosenFiles = {m_db->home()->writeFile(QStringLiteral("big.txt"), big)};
    click(e.btnTestHuaDanGeshi);
    QVERIFY(e.btnStopTest->isEnabled());
    m_boxes->clear();
    // A second start during a run is turned down with a notice and must not end the run that is
    // under way.
    click(e.btnTestHuaDanGeshi);
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("正在处理文件数据，请稍候...")});
    click(e.btnStopTest);
    // The stop is only a request, so the result is awaited. The stop button is disabled again once
    // the run has ended.
    QTRY_VERIFY_WITH_TIMEOUT(e.LabelPreview->text().contains(QStringLiteral("模拟测试已停止")), 20000);
    QVERIFY(!e.btnStopTest->isEnabled());
    QCOMPARE(callRows(), 0);
}

// Call types and call rights belong to a named format. Their dialogs therefore open only after a
// save, and the results are read back from the store and not from the grids.
void TestFrmHuaDanGeShi::callTypesAndRights()
{
    Tfrmhuadangeshi &e = open();
    typeSepFormat(e);
    retype(e.Edit(QStringLiteral("EditInfoIdIndex")), QStringLiteral("6"));
    m_boxes->clear();
    click(e.SpeedButton1);
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("请先保存或调用话单格式。")});
    saveAs(e, QStringLiteral("带标识"));

    // Call types: two rows, the second not charged and internal; stored in pbx.xml and the store.
    onModal<TfrmPbxCallType>([](TfrmPbxCallType &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("带标识  信息标识符设置："));
        for (const char *id : {"A1", "B2"}) {
            click(d.BtnNew);
            // A new row is added at the end, so its index is the row count less one.
            const int row = d.StringGrid1->rowCount() - 1;
            editCell(d.StringGrid1, row, 1, QLatin1String(id));
            QTRY_COMPARE(d.StringGrid1->item(row, 1)->text(), QLatin1String(id));
        }
        // Clicks go to the centre of a cell in viewport coordinates. Column 3 switches the charged
        // flag with one click, while column 2 brings up the picker for the call type.
        const QRect charged = d.StringGrid1->visualRect(d.StringGrid1->model()->index(1, 3));
        QTest::mouseClick(d.StringGrid1->viewport(), Qt::LeftButton, {}, charged.center());
        const QRect type = d.StringGrid1->visualRect(d.StringGrid1->model()->index(1, 2));
        QTest::mouseClick(d.StringGrid1->viewport(), Qt::LeftButton, {}, type.center());
        QVERIFY(d.CallTypeCombo() && d.CallTypeCombo()->isVisible());
        // The picker hides once the focus goes elsewhere, and comes back on the cell.
        d.BtnNew->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!d.CallTypeCombo()->isVisible());
        QTest::mouseClick(d.StringGrid1->viewport(), Qt::LeftButton, {}, type.center());
        QVERIFY(d.CallTypeCombo()->isVisible());
        d.CallTypeCombo()->setCurrentIndex(2);
        // Setting the index from code does not emit activated, which Qt sends only for a choice by
        // the user, so the signal is raised by hand to pass the choice on to the cell.
        emit d.CallTypeCombo()->activated(2);
        QCOMPARE(d.StringGrid1->item(1, 2)->text(), QStringLiteral("内线电话"));
        // The charged flag is the shared ticked or empty box.
        const auto image = [&d](int row) {
            return d.StringGrid1->item(row, 3)->data(Qt::DecorationRole).value<QPixmap>().toImage();
        };
        QVERIFY(d.StringGrid1->item(1, 3)->text().isEmpty());
        QVERIFY(!image(1).isNull());
        // Row 1 was clicked once and row 0 was not, so they must show different pictures: 65 is
        // the empty box and 64 the ticked one, in line with BCount being false for B2 below.
        QCOMPARE(image(1), shellServices().MenuImage16(65).toImage());
        QCOMPARE(image(0), shellServices().MenuImage16(64).toImage());
        click(d.BtnSave);
    });
    click(e.SpeedButton1);
    std::unique_ptr<ThdgsBase> current = LoadCurrentHdgs();
    QCOMPARE(current->CallTypes.Count(), 2);
    QCOMPARE(current->CallTypes.GetItem(0)->strCallTypeId, QStringLiteral("A1"));
    QCOMPARE(current->CallTypes.GetItem(1)->strCallTypeId, QStringLiteral("B2"));
    const TCallTypeItem *b2 = current->CallTypes.FindByCallTypeId(QStringLiteral("B2"));
    QVERIFY(b2);
    QCOMPARE(b2->callType, 2);
    QVERIFY(!b2->BCount);
    // Reads the types a second time from the XML in the format's data folder, under the format's
    // name, because the save has to write them there as well as to the store.
    TPBXCallType xml;
    xml.LoadFromXml(QStringLiteral("带标识"), current->DataFolder());
    QCOMPARE(xml.Count(), 2);

    // Call rights: a row without description is refused and nothing stored; cancel stores nothing.
    onModal<TfrmPBXCallRight>([](TfrmPBXCallRight &d) {
        // The new row is still blank, so this first save is refused with the message checked below
        // and the dialog stays open for the corrections.
        click(d.BtnNew);
        click(d.BtnSave);
        QVERIFY(d.isVisible());
        // The level takes digits only, so the x is dropped and 3 remains.
        editCell(d.StringGrid1, 0, 1, QStringLiteral("3x"));
        QTRY_COMPARE(d.StringGrid1->item(0, 1)->text(), QStringLiteral("3"));
        editCell(d.StringGrid1, 0, 2, QStringLiteral("国内长途"));
        click(d.BtnSave);
    });
    m_boxes->clear();
    click(e.sbtnCallRight);
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("第 1 行等级说明不能为空。")});
    current = LoadCurrentHdgs();
    QCOMPARE(current->CallRights.Count(), 1);
    QCOMPARE(current->CallRights.GetItem(0)->CallRight, 3);
    QCOMPARE(current->CallRights.GetItem(0)->strMemo, QStringLiteral("国内长途"));

    // Deleting in the grid and cancelling stores nothing.
    m_boxes->queueAnswer(MessageBoxes::Yes);
    onModal<TfrmPBXCallRight>([](TfrmPBXCallRight &d) {
        QCOMPARE(d.StringGrid1->rowCount(), 1);
        d.StringGrid1->setCurrentCell(0, 1);
        click(d.BtnDelete);
        QCOMPARE(d.StringGrid1->rowCount(), 0);
        click(d.BtnCancel);
    });
    click(e.sbtnCallRight);
    QCOMPARE(LoadCurrentHdgs()->CallRights.Count(), 1);
}

// When calls are read from files made by the exchange, the editor must not open at all. The form
// is asked for directly here, because open asserts that an instance exists.
void TestFrmHuaDanGeShi::fileReceptionRefusesEditor()
{
    TvlDataRecvStyle style;
    // The style is stored before the form is asked for, and its description comes back inside the
    // message.
    style.m_RecvStyleId = 4;
    style.m_StyleDesc = QStringLiteral("读取交换机端生成的文件话单");
    style.SaveToRegistry();
    ShowHuaDanGeShiForm(nullptr, false);
    QVERIFY(!Tfrmhuadangeshi::instance());
    QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("当前接收数据的方式为：读取交换机端生成的文件话单，\r\n\r\n"
                                                          "这时不需要设置话单格式。 ")});
}

// Format files that could never read a line (or could crash the reader) are refused with the
// reason, and the format in force stays current, stored and shown.
void TestFrmHuaDanGeShi::hostileImportsRefused_data()
{
    QTest::addColumn<bool>("fixedColumns");  // made from the exported fixed-column format, else the separated one
    QTest::addColumn<QStringList>("edits");  // value line -> hostile value line, in pairs
    QTest::addColumn<QString>("reason");
    const QString separator = QStringLiteral("分隔字符串只能由可打印的半角字符（0x20～0x7E）组成，否则话单行中不会出现它。");
    QTest::newRow("full-width separator") << false << QStringList{"FieldSeparator=str:,", "FieldSeparator=str:，"} << separator;
    // The file holds the tab as an escaped backslash and t, so it has to be decoded before the
    // check can recognise it.
    QTest::newRow("tab separator") << false << QStringList{"FieldSeparator=str:,", "FieldSeparator=str:\\t"} << separator;
    QTest::newRow("empty separator") << false << QStringList{"FieldSeparator=str:,", "FieldSeparator=str:"}
                                     << QStringLiteral("分隔字符串不能为空。");
    QTest::newRow("kind 7") << false << QStringList{"HdFieldExtractStyle=int:1", "HdFieldExtractStyle=int:7"}
                            << QStringLiteral("话单格式的字段提取方式 7 无效");
    // 44 is the comma, a printable character, and so it is outside both accepted ranges. It would
    // cut a line like kSepLine into pieces.
    QTest::newRow("terminator 44") << false << QStringList{"HuanHang=int:10", "HuanHang=int:44"}
                                   << QStringLiteral("换行符只能是 1～31 或 127～255");
    QTest::newRow("field number beyond any line") << false << QStringList{"zjIndex=int:1", "zjIndex=int:99999"}
                                                  << QStringLiteral("zjIndex = 99999 超出了 0～2048 的范围");
    // Both limits of int are used in one pair of columns; the refusal names the first of them,
    // qsNianFrom.
    QTest::newRow("year columns at the int limits")
        << true << QStringList{"qsNianFrom=int:27", "qsNianFrom=int:2147483647", "qsNianTo=int:30", "qsNianTo=int:-2147483648"}
        << QStringLiteral("qsNianFrom = 2147483647 超出了 0～2048 的范围");
    QTest::newRow("negative caller column") << true << QStringList{"zjFrom=int:1", "zjFrom=int:-5"}
                                            << QStringLiteral("话单格式中主叫号码的列位置 zjFrom = -5 超出了 0～2048 的范围");
    const QString noCaller = QStringLiteral("请填写主叫号码所在的列位置（不能为 0），否则任何话单行都读不出话单。");
    // The value line is replaced by an empty one, so the key is missing from the file. This must
    // be refused just like the explicit 0 in the next row.
    QTest::newRow("no caller field") << false << QStringList{"zjIndex=int:1", ""} << noCaller;
    QTest::newRow("caller field 0") << false << QStringList{"zjIndex=int:1", "zjIndex=int:0"} << noCaller;
    QTest::newRow("caller column 0") << true << QStringList{"zjFrom=int:1", "zjFrom=int:0"} << noCaller;
    // The called number starts at column 7, so an end at 3 describes no text at all and is
    // reported as if the position had not been filled in.
    QTest::newRow("called columns reversed") << true << QStringList{"bjTo=int:18", "bjTo=int:3"}
                                             << QStringLiteral("请填写被叫号码所在的列位置（不能为 0），否则任何话单行都读不出话单。");
}

// A column typed into an edit that no line can have is refused as the edit is left, naming the
// field; the focus goes back, and saving refuses it the same way before the name is asked.
void TestFrmHuaDanGeShi::columnRefusedAsEditLeft_data()
{
    QTest::addColumn<bool>("fixedColumns");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString caller = QStringLiteral("主叫号码的列位置 %1 超出了 0～2048 的范围。");
    QTest::newRow("field 5000") << false << QStringLiteral("EditZjIndex") << QStringLiteral("5000") << caller.arg(5000);
    QTest::newRow("field beyond int") << false << QStringLiteral("EditZjIndex") << QStringLiteral("2147483648")
                                      << caller.arg(QStringLiteral("2147483648"));
    QTest::newRow("field 0") << false << QStringLiteral("EditZjIndex") << QStringLiteral("0")
                             << QStringLiteral("请填写主叫号码所在的列位置（不能为 0），否则任何话单行都读不出话单。");
    QTest::newRow("trunk column") << true << QStringLiteral("EditZhongJiFrom") << QStringLiteral("99999999999999999999")
                                  << QStringLiteral("中继号的列位置 99999999999999999999 超出了 0～2048 的范围。");
    QTest::newRow("accepted") << false << QStringLiteral("EditBjIndex") << QStringLiteral("2048") << QString();
}

void TestFrmHuaDanGeShi::columnRefusedAsEditLeft()
{
    QFETCH(bool, fixedColumns);
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Tfrmhuadangeshi &e = open();
    e.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&e));  // focus moves only in the active window
    if (fixedColumns)
        typePosFormat(e);
    else
        typeSepFormat(e);
    m_boxes->clear();
    QLineEdit *field = e.Edit(edit);
    retype(field, typed);
    // The focus moves to an edit that holds a good value, so any box that appears concerns the
    // field being left.
    QWidget *next = fixedColumns ? e.Edit(QStringLiteral("EditZhongJiTo")) : e.EditSeparator;
    next->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(m_boxes->texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (message.isEmpty())
        return;
    // Awaited because the focus need not be back in the refused field by the time the box has been
    // answered.
    QTRY_VERIFY(field->hasFocus());
    // Saving refuses it before the name dialog.
    const QByteArray before = storeFile();
    m_boxes->clear();
    click(e.BtnSaveHDGeShi);
    QCOMPARE(m_boxes->texts(), QStringList{message});
    QCOMPARE(storeFile(), before);
}

// Takes a genuine export, changes one or two value lines and imports the result. Since the rest of
// the file is good, the refusal can only come from the changed values.
void TestFrmHuaDanGeShi::hostileImportsRefused()
{
    QFETCH(bool, fixedColumns);
    QFETCH(QStringList, edits);
    QFETCH(QString, reason);
    Tfrmhuadangeshi &e = open();
    const QString dir = m_db->home()->root();
    // Saves the typed format under the name, exports it without an extension and returns the text
    // of the .HDG file. It returns an empty string if the file cannot be opened, which the search
    // for the value line below then reports.
    const auto exportAs = [&](const QString &name) {
        saveAs(e, name);
        m_chosenFiles = {dir + u'/' + name};
        click(e.BtnSaveAsFile);
        QFile f(dir + u'/' + name + QStringLiteral(".HDG"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    typePosFormat(e);
    // Both formats are saved in each row, the separated one last, so sep is the current format
    // that must survive whichever file is imported.
    QString hostile = exportAs(QStringLiteral("pos"));
    typeSepFormat(e);
    const QString sep = exportAs(QStringLiteral("sep"));
    if (!fixedColumns)
        hostile = sep;
    for (int i = 0; i + 1 < edits.size(); i += 2) {
        // The line end belongs to the search text, so zjIndex=int:1 cannot match the start of a
        // longer number such as 12. The check also stops the test if the line is not there, when
        // an unchanged file would otherwise be imported.
        QVERIFY2(hostile.contains(edits[i] + u'\n'), qPrintable(edits[i]));
        hostile.replace(edits[i] + u'\n', edits[i + 1] + u'\n');
    }
    const QString path = dir + QStringLiteral("/hostile.HDG");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(hostile.toUtf8());
    f.close();

    const QByteArray before = storeFile();
    m_chosenFiles = {path};
    m_boxes->clear();
    click(e.BtnCallFile);
    QCOMPARE(m_boxes->count(), 1);
    QCOMPARE(m_boxes->last().caption, QStringLiteral("提示"));
    QVERIFY2(m_boxes->last().text.contains(reason), qPrintable(m_boxes->last().text));
    QCOMPARE(storeFile(), before);
    QCOMPARE(LoadCurrentHdgs()->MachineName, QStringLiteral("sep"));
    QCOMPARE(e.LabelHuaDanGeShi->text(), QStringLiteral("sep"));
    QCOMPARE(e.EditSeparator->text(), QStringLiteral(","));
    // Parsing a line shows that the format in force still works. An empty result yields an empty
    // string through value and fails the comparison, where at would abort.
    QCOMPARE(parsedWithCurrent(kSepLine).value(0), QStringLiteral("8002"));
}

// A library entry of a kind the program does not know: refused with its reason, and the editor
// keeps its format object, so saving still asks for the name and stores the typed format.
void TestFrmHuaDanGeShi::libraryEntryOfUnknownKind()
{
    Tfrmhuadangeshi &e = open();
    typeSepFormat(e);
    saveAs(e, QStringLiteral("分隔格式"));
    {
        // Writes the entry directly into the format library beside the one just saved, because the
        // editor offers no way to make a format of kind 5. The block closes the library before the
        // editor reads it.
        IniFile library(folders::programPath(QStringLiteral("data/hdgeshi")));
        QVERIFY(library.writeString(QStringLiteral("未知格式"), QStringLiteral("MachineName"), QStringLiteral("未知格式")));
        QVERIFY(library.writeString(QStringLiteral("未知格式"), QStringLiteral("HdFieldExtractStyle"), QStringLiteral("5")));
    }
    const QByteArray before = storeFile();
    m_boxes->clear();
    choose(e, QStringLiteral("未知"));
    QVERIFY2(m_boxes->texts().join(u'|').contains(QStringLiteral("Failed to create object of Thdgs.")),
             qPrintable(m_boxes->texts().join(u'|')));
    QVERIFY(m_boxes->texts().join(u'|').contains(QStringLiteral("字段提取方式 5 无效")));
    QCOMPARE(storeFile(), before);
    QCOMPARE(LoadCurrentHdgs()->MachineName, QStringLiteral("分隔格式"));

    // Shows that the name dialog really came up: without a usable format object the save could end
    // earlier, and the checks inside the handler would not run.
    bool asked = false;
    onModal<TfrmHuaDanGeShiList>([&asked](TfrmHuaDanGeShiList &d) {
        asked = true;
        QCOMPARE(d.windowTitle(), QStringLiteral("保存话单格式"));
        retype(d.EditNewHdgsName, QStringLiteral("再存一次"));
        click(d.BtnOk);
    });
    click(e.BtnSaveHDGeShi);
    QVERIFY(asked);
    QCOMPARE(m_boxes->texts().last(), QStringLiteral(" 话单格式保存完毕."));
    QCOMPARE(LoadCurrentHdgs()->MachineName, QStringLiteral("再存一次"));
}

// The parsed preview shows what the format now in force reads, right after a choose or an import.
// On a low screen the command buttons stay in sight below the scrolled part, and the preview shows
// the date-times it reads whole.
void TestFrmHuaDanGeShi::buttonsAndTimesInSight()
{
    Tfrmhuadangeshi &e = open();
    // 560 pixels is too low for the whole editor, so part of it has to scroll.
    e.resize(1280, 560);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    typeSepFormat(e);
    e.MemoSample->setPlainText(QStringLiteral("8002,075588889999,T02,2026-11-30 23:59:59,95,"));
    e.RefreshPreview();
    // A button counts as in sight only if its visible region covers its whole rectangle; one cut
    // off at the edge or scrolled partly away fails.
    for (QPushButton *b : {e.BtnSaveHDGeShi, e.BtnChooseHdgs, e.BtnSaveAsFile, e.BtnCallFile, e.BtnDataRecvStyle,
                           e.BtnHelp, e.BtnClose})
        QVERIFY2(b->visibleRegion().boundingRect() == b->rect(), qPrintable(b->text()));
    const QTableWidgetItem *start = e.GridPreview->item(0, 5);
    QVERIFY(start);
    QCOMPARE(start->text(), QStringLiteral("2026-11-30 23:59:59"));
    const QFontMetrics fm(e.GridPreview->font());
    // The text is measured in the grid's own font and must fit column 5 with 6 pixels to spare, or
    // the end of the time would be cut off.
    QVERIFY2(fm.horizontalAdvance(start->text()) < e.GridPreview->columnWidth(5) - 6,
             qPrintable(QString::number(e.GridPreview->columnWidth(5))));
}

// Checks that choosing or importing a format updates the preview by itself, so this test does not
// call RefreshPreview.
void TestFrmHuaDanGeShi::previewFollowsChosenAndImportedFormat()
{
    Tfrmhuadangeshi &e = open();
    typePosFormat(e);
    saveAs(e, QStringLiteral("定长格式"));
    const QString file = m_db->home()->root() + QStringLiteral("/pos");
    m_chosenFiles = {file};
    click(e.BtnSaveAsFile);
    typeSepFormat(e);
    saveAs(e, QStringLiteral("分隔格式"));
    const auto shownCaller = [&e] {
        const QTableWidgetItem *item = e.GridPreview->item(0, 1);
        return item ? item->text() : QString();
    };
    // Puts the preview into a known state first: the separated format cannot read the fixed-column
    // line. When 8001 appears afterwards, it must come from the choose or the import and not from
    // an earlier refresh.
    const auto showSample = [&] {
        e.MemoSample->setPlainText(kPosLine);
        QCoreApplication::processEvents();  // the edit's own refresh, with the separated format
        QCOMPARE(shownCaller(), QStringLiteral("不是话单"));
    };
    showSample();
    choose(e, QStringLiteral("定长"));
    QCOMPARE(shownCaller(), QStringLiteral("8001"));

    // Goes back to the separated format, so that the import below starts from the same unreadable
    // preview as the choose did.
    choose(e, QStringLiteral("分隔"));
    showSample();
    m_chosenFiles = {file + QStringLiteral(".HDG")};
    click(e.BtnCallFile);
    QCOMPARE(e.LabelHuaDanGeShi->text(), QStringLiteral("定长格式"));
    QCOMPARE(shownCaller(), QStringLiteral("8001"));
}

// Pictures of the editor with a parsed preview and of the format list, for a person to look at.
void TestFrmHuaDanGeShi::screenshots()
{
    // The pictures go next to the test program and not into the test database's folder, so they
    // are still there when the run has ended.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    Tfrmhuadangeshi &e = open();
    e.resize(1100, 760);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    // Three readable calls and one status line, so the picture shows records and a line that is
    // not a record side by side.
    for (const QString &line : {kSepLine, QStringLiteral("8003,13800138000,T01,2026-12-14 10:02:11,37,"),
                                QStringLiteral("8011,114,T03,2026-12-14 10:05:40,12,"),
                                QStringLiteral("*** TRUNK 3 IDLE ***")})
        NotifyRawDataLine(line);
    typeSepFormat(e);
    saveAs(e, QStringLiteral("逗号分隔话单"));
    // Typed again so that the format counts as edited, then saved under a second name, which gives
    // the list in the second picture more than one entry.
    retype(e.EditSeparator, QStringLiteral(","));
    saveAs(e, QStringLiteral("交换机 A 型"));
    QTRY_VERIFY(e.MemoHDShuJu->toPlainText().contains(QStringLiteral("IDLE")));
    e.RefreshPreview();
    QCoreApplication::processEvents();
    QVERIFY(e.grab().save(dir + QStringLiteral("/frmhuadangeshi.png")));
    onModal<TfrmHuaDanGeShiList>([dir](TfrmHuaDanGeShiList &d) {
        typeText(d.EditFind, QStringLiteral("逗号"));
        // The dialog must be on the screen before it is grabbed, or the picture could miss its
        // final layout.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.grab().save(dir + QStringLiteral("/frmhuadangeshilist.png")));
        click(d.BtnCancel);
    });
    click(e.BtnChooseHdgs);
    qInfo("screenshots in %s", qPrintable(dir));
}

// Provides main with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestFrmHuaDanGeShi)
#include "tst_frmhuadangeshi.moc"
