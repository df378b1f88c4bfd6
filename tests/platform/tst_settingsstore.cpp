/*
 * Checks the settings store by writing through one object and reading back through another on the
 * same file, so that results come from the saved text and not from memory. The tests cover naming
 * rules, value types, the file format, export and import, failed saves, damaged input, batches and
 * parallel writers. Each test gets a fresh home folder, and file() builds paths inside it, so the
 * stores under test start without a file. Several stores are deliberately kept open side by side,
 * since a store must notice what another one has saved.
 */
#include "common/testenv.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>
#include <QThread>

using namespace wdorn;

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TestHome> home;
    // Needs a live home, so it works only between init() and cleanup(). Calls with the same name
    // give the same path, which is how two stores come to share a file.
    QString file(const QString &name = QStringLiteral("store.ini")) const { return home->root() + u'/' + name; }

    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // alike to the caller.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() { home = std::make_unique<test::TestHome>(); }
    void cleanup() { home.reset(); }

    void keysAndNamesIgnoreCase()
    {
        SettingsStore s(file());
        s.writeString(QStringLiteral("SoftWare\\VelmoraSoft\\DSN"), QStringLiteral("ServerName"), QStringLiteral("pbx1"));
        // A leading separator, a trailing one, and slashes in place of backslashes must lead to
        // the same key as the spelling used for the write.
        QVERIFY(s.keyExists(QStringLiteral("\\software\\VelmoraSoft\\DSN")));
        QVERIFY(s.keyExists(QStringLiteral("/SOFTWARE/velmorasoft/dsn/")));
        QCOMPARE(s.readString(QStringLiteral("\\software\\velmorasoft\\dsn"), QStringLiteral("SERVERNAME")),
                 QStringLiteral("pbx1"));
        // A write under another spelling replaces the value and keeps the stored spelling.
        s.writeString(QStringLiteral("software\\velmorasoft\\dsn"), QStringLiteral("servername"), QStringLiteral("pbx2"));
        // One name, in the first spelling, shows that the second write found the existing value
        // and did not add "servername" beside it.
        QCOMPARE(s.valueNames(QStringLiteral("SoftWare\\VelmoraSoft\\DSN")), QStringList{QStringLiteral("ServerName")});
        // Only direct children are listed: DSN lies one level deeper and must not appear.
        QCOMPARE(s.subKeys(QStringLiteral("software")), QStringList{QStringLiteral("VelmoraSoft")});
        QCOMPARE(s.readString(QStringLiteral("SoftWare\\VelmoraSoft\\DSN"), QStringLiteral("ServerName")),
                 QStringLiteral("pbx2"));
        // Seen the same way by a fresh object on the file.
        SettingsStore again(file());
        // A new object has nothing in memory, so this proves that case is ignored for keys and
        // names loaded from the file too.
        QCOMPARE(again.readString(QStringLiteral("SOFTWARE\\VELMORASOFT\\DSN"), QStringLiteral("servername")),
                 QStringLiteral("pbx2"));
    }

    void typedValuesAndErrors()
    {
        SettingsStore s(file());
        const QString key = QStringLiteral("SoftWare\\VelmoraSoft\\HuaDanGeShi");
        s.writeInteger(key, QStringLiteral("BaudRate"), 9600);
        // Below the 32-bit minimum of -2147483648, so a store that narrowed integers would return
        // a different number.
        s.writeInteger(key, QStringLiteral("Big"), -5000000000LL);
        // Tab, quotes, backslash, line break and trailing blanks could each be altered by a
        // line-based text format; the value must come back unchanged.
        s.writeString(key, QStringLiteral("Name"), QStringLiteral("话单格式 \t tab, \"quoted\" \\ back\nnew line  "));
        // The length 6 is given because the data begins with a zero byte, at which a plain C
        // string would end. The bytes also include an equals sign and a line feed, which have a
        // meaning in the file's text.
        const QByteArray blob("\x00\x01\xff\x7f=\n", 6);
        s.writeBinary(key, QStringLiteral("Blob"), blob);
        // An empty name addresses the key's default value, which lives beside the named ones.
        s.writeString(key, QString(), QStringLiteral("default"));

        SettingsStore r(file());
        QCOMPARE(r.readInteger(key, QStringLiteral("baudrate")), 9600);
        QCOMPARE(r.readInteger(key, QStringLiteral("big")), -5000000000LL);
        QCOMPARE(r.readString(key, QStringLiteral("name")), QStringLiteral("话单格式 \t tab, \"quoted\" \\ back\nnew line  "));
        QCOMPARE(r.readBinary(key, QStringLiteral("blob")), blob);
        QCOMPARE(r.readString(key, QString()), QStringLiteral("default"));
        QCOMPARE(r.valueType(key, QStringLiteral("BaudRate")), SettingsStore::ValueType::Integer);
        // Asking for the type of a missing value is not an error, unlike reading it without a
        // default.
        QCOMPARE(r.valueType(key, QStringLiteral("missing")), SettingsStore::ValueType::None);

        // Wrong type raises the registry's text, naming the value.
        try {
            r.readString(key, QStringLiteral("BaudRate"));
            // Reached only when the read did not throw.
            QFAIL("no error for a wrong type");
        } catch (const SettingsError &e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid data type for 'BaudRate'"));
        }
        QVERIFY_THROWS_EXCEPTION(SettingsError, r.readInteger(key, QStringLiteral("Name")));
        QVERIFY_THROWS_EXCEPTION(SettingsError, r.readBinary(key, QStringLiteral("Name")));
        // The default 5 stands in for a missing value only. Name exists but holds text, so the
        // call must still throw and not return 5.
        QVERIFY_THROWS_EXCEPTION(SettingsError, r.readInteger(key, QStringLiteral("Name"), 5));
        // Missing raises, or gives the default.
        QVERIFY_THROWS_EXCEPTION(SettingsError, r.readString(key, QStringLiteral("Nope")));
        QVERIFY_THROWS_EXCEPTION(SettingsError, r.readInteger(QStringLiteral("No\\Such\\Key"), QStringLiteral("X")));
        QCOMPARE(r.readString(key, QStringLiteral("Nope"), QStringLiteral("dflt")), QStringLiteral("dflt"));
        // Here the key itself is missing, and the default covers that as well.
        QCOMPARE(r.readInteger(QStringLiteral("No\\Such"), QStringLiteral("X"), 42), 42);
        // Writing another type replaces the value.
        s.writeString(key, QStringLiteral("BaudRate"), QStringLiteral("fast"));
        // The write went through s and the check through r, which had already read the file; r
        // must pick up the new type.
        QCOMPARE(r.valueType(key, QStringLiteral("BaudRate")), SettingsStore::ValueType::Text);
    }

    // Names that clash with the file's own syntax: the equals sign ends a name, "@" marks the
    // default value, a semicolon starts a comment and a bracket starts a key. Unless the store
    // escapes them, such names would be read back as something else.
    void valueNamesHoldingPathsAndSpecials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unix path") << QStringLiteral("/usr/lib/wdorn/wdorn");
        QTest::newRow("windows path") << QStringLiteral("C:\\Program Files\\wdorn\\wdorn.exe");
        QTest::newRow("equals") << QStringLiteral("a=b==c");
        // Must stay apart from the default value, which the file writes as "@" too: the name has
        // to come back as "@", not as an empty string.
        QTest::newRow("at sign") << QStringLiteral("@");
        QTest::newRow("leading at") << QStringLiteral("@home");
        QTest::newRow("comment-like") << QStringLiteral(";not a comment");
        QTest::newRow("section-like") << QStringLiteral("[not a key]");
        QTest::newRow("blanks") << QStringLiteral("  spaced  ");
        // Literal backslashes that resemble escapes. Reading must return the same characters, not
        // "A" followed by a line break.
        QTest::newRow("escape-like") << QStringLiteral("\\x41\\n");
        // An unescaped line break would split the entry over two lines of the file.
        QTest::newRow("line break") << QStringLiteral("two\nlines\r");
        QTest::newRow("chinese") << QStringLiteral("默认帐套");
    }

    void valueNamesHoldingPathsAndSpecials()
    {
        QFETCH(QString, name);
        const QString key = QStringLiteral("Software\\veVode\\Locales");
        {
            SettingsStore s(file());
            s.writeString(key, name, QStringLiteral("CHS"));
            // A plain second value shows that the special name did not swallow or damage the entry
            // after it, and later that deletion removes just the one value.
            s.writeString(key, QStringLiteral("other"), QStringLiteral("x"));
        }
        SettingsStore r(file());
        // The order counts: names are listed in the order they were written, not sorted.
        QCOMPARE(r.valueNames(key), (QStringList{name, QStringLiteral("other")}));
        QCOMPARE(r.readString(key, name), QStringLiteral("CHS"));
        // True means that a value was really removed, so the name must also be found again by its
        // special spelling.
        QVERIFY(r.deleteValue(key, name));
        // Read by a new store, so the deletion must have reached the file.
        QCOMPARE(SettingsStore(file()).valueNames(key), QStringList{QStringLiteral("other")});
    }

    void fileIsReadableText()
    {
        const QString path = file();
        {
            SettingsStore s(path);
            // The leading backslash is not part of the key: the header checked below starts
            // directly with SoftWare.
            s.writeInteger(QStringLiteral("\\SoftWare\\VelmoraSoft\\HuaDanGeShi"), QStringLiteral("BaudRate"), 9600);
            s.writeString(QStringLiteral("SoftWare\\VelmoraSoft\\HuaDanGeShi"), QString(), QStringLiteral("默认"));
            s.writeBinary(QStringLiteral("SoftWare\\VelmoraSoft\\HuaDanGeShi"), QStringLiteral("Raw"), QByteArray("\x0a\xff", 2));
        }
        const QString text = QString::fromUtf8(readAll(path));
        // Fixes the format exactly: the key path in brackets, then one line per value in writing
        // order, with a type mark before the data. The default value appears as "@", and the two
        // bytes 0A FF become the lower-case hex text "0aff".
        QVERIFY2(text.contains(QStringLiteral("[SoftWare\\VelmoraSoft\\HuaDanGeShi]\nBaudRate=int:9600\n@=str:默认\nRaw=bin:0aff\n")),
                 qPrintable(text));
        // A file written by hand (BOM, CR LF, comments, blank lines) reads the same.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF; hand-written\r\n\r\n[SoftWare\\VelmoraSoft\\DSN]\r\nServerName=str:pbx\r\n"
                "ConnProtocol=int:2\r\n");
        f.close();
        SettingsStore r(path);
        QCOMPARE(r.readString(QStringLiteral("software\\velmorasoft\\dsn"), QStringLiteral("servername")), QStringLiteral("pbx"));
        QCOMPARE(r.readInteger(QStringLiteral("software\\velmorasoft\\dsn"), QStringLiteral("connprotocol")), 2);
        // An empty path stands for the root, so this lists the top-level keys. The byte order mark
        // and the comment must not show up as keys.
        QCOMPARE(r.subKeys(QString()), QStringList{QStringLiteral("SoftWare")});
    }

    // The store holds exchange commands: whoever writes it commands the exchange. A file from an
    // older installation that others could read or write becomes owner-only at its next save.
    void savedFileIsOwnerOnly()
    {
        const QString path = file();
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther;
        const auto check = [&] {
            // Only the owner, group and other bits for reading and writing are compared. Qt can
            // also report separate bits for the current user, which would upset a comparison of
            // the whole set.
            QCOMPARE(QFile::permissions(path) & (ownerOnly | others), ownerOnly);
        };
        // First case: the file does not exist yet and must be created with owner-only rights.
        SettingsStore(path).writeInteger(QStringLiteral("A"), QStringLiteral("v"), 1);
        check();
        // Second case: an existing file is opened up on purpose, so the next save must narrow its
        // rights and not carry them over.
        QVERIFY(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther));
        SettingsStore(path).writeInteger(QStringLiteral("A"), QStringLiteral("v"), 2);
        check();
        QCOMPARE(SettingsStore(path).readInteger(QStringLiteral("A"), QStringLiteral("v")), 2);
    }

    void keyNamesWithSpecials()
    {
        // The closing bracket inside the first part must not end the header early, and the blanks
        // around "100% sure" belong to the name.
        const QString key = QStringLiteral("Soft[ware]\\ 100% sure \\名字");
        {
            SettingsStore s(file());
            s.writeInteger(key, QStringLiteral("v"), 1);
        }
        SettingsStore r(file());
        // The blanks at both ends must survive saving and loading; a reader that trimmed headers
        // would lose them.
        QCOMPARE(r.subKeys(QStringLiteral("Soft[ware]")), QStringList{QStringLiteral(" 100% sure ")});
        QCOMPARE(r.readInteger(key, QStringLiteral("V")), 1);
    }

    void deleteAllValuesKeepsSubkeys()
    {
        SettingsStore s(file());
        const QString key = QStringLiteral("SoftWare\\VelmoraSoft\\HuaDanGeShi");
        s.writeInteger(key, QStringLiteral("a"), 1);
        s.writeString(key, QStringLiteral("b"), QStringLiteral("x"));
        s.writeInteger(key + QStringLiteral("\\SerialCommwdorn"), QStringLiteral("Port"), 1);
        // A key without values or subkeys has to be stored in its own right, or it would vanish
        // when the file is read again.
        s.createKey(key + QStringLiteral("\\Empty"));
        s.deleteAllValues(key);
        SettingsStore r(file());
        QVERIFY(r.valueNames(key).isEmpty());
        // The key stays although its last value is gone; only deleteKey() removes a key.
        QVERIFY(r.keyExists(key));
        // Subkeys are listed in the order of their creation, the empty one included.
        QCOMPARE(r.subKeys(key), (QStringList{QStringLiteral("SerialCommwdorn"), QStringLiteral("Empty")}));
        QCOMPARE(r.readInteger(key + QStringLiteral("\\serialcommwdorn"), QStringLiteral("port")), 1);

        // Removes the whole branch, subkeys included, with a path in another case. The repeated
        // call returns false because nothing is left to delete; it does not throw.
        QVERIFY(s.deleteKey(QStringLiteral("software\\velmorasoft")));
        QVERIFY(!s.deleteKey(QStringLiteral("software\\velmorasoft")));
        // r was loaded before the deletion and must notice it.
        QVERIFY(!r.keyExists(key));
        // Deleting a branch leaves its parent in place, even when the parent is now empty.
        QVERIFY(r.keyExists(QStringLiteral("Software")));
        QVERIFY(!s.deleteValue(QStringLiteral("Software"), QStringLiteral("none")));
    }

    void exportImportRoundTrip()
    {
        SettingsStore s(file());
        const QString key = QStringLiteral("SoftWare\\VelmoraSoft\\HuaDanGeShi");
        // An equals sign in the name and a backslash in the value have to survive two formats
        // here: the store's file and the exported data.
        s.writeString(key, QStringLiteral("Name=1"), QStringLiteral("x\\y"));
        s.writeString(key, QString(), QStringLiteral("default"));
        s.writeBinary(key + QStringLiteral("\\Sub"), QStringLiteral("bin"), QByteArray("\x01\x02", 2));
        s.writeInteger(key + QStringLiteral("\\Sub\\Deeper"), QStringLiteral("n"), -7);
        s.createKey(key + QStringLiteral("\\EmptySub"));
        // Lies outside the exported branch, in the source file only.
        s.writeInteger(QStringLiteral("Outside"), QStringLiteral("keep"), 1);

        const QByteArray data = s.exportKey(QStringLiteral("software\\velmorasoft\\huadangeshi"));
        QVERIFY(!data.contains("VelmoraSoft"));  // paths are relative to the exported key
        QVERIFY(data.contains("[Sub\\Deeper]"));

        SettingsStore other(file(QStringLiteral("other.ini")));
        // Old content in a subkey and in the target itself. Import replaces the branch and does
        // not merge, so neither this subkey nor the value "gone" may remain in the lists checked
        // below.
        other.writeInteger(QStringLiteral("Target\\Old"), QStringLiteral("gone"), 1);
        other.writeInteger(QStringLiteral("Target"), QStringLiteral("gone"), 1);
        other.importKey(QStringLiteral("Target"), data);
        SettingsStore r(file(QStringLiteral("other.ini")));
        // The default value is listed under an empty name, in the place where it was written.
        QCOMPARE(r.valueNames(QStringLiteral("Target")), (QStringList{QStringLiteral("Name=1"), QString()}));
        QCOMPARE(r.readString(QStringLiteral("Target"), QStringLiteral("name=1")), QStringLiteral("x\\y"));
        QCOMPARE(r.readString(QStringLiteral("Target"), QString()), QStringLiteral("default"));
        QCOMPARE(r.subKeys(QStringLiteral("Target")), (QStringList{QStringLiteral("Sub"), QStringLiteral("EmptySub")}));
        QCOMPARE(r.readBinary(QStringLiteral("Target\\Sub"), QStringLiteral("bin")), QByteArray("\x01\x02", 2));
        QCOMPARE(r.readInteger(QStringLiteral("Target\\Sub\\Deeper"), QStringLiteral("n")), -7);
        const QByteArray again = r.exportKey(QStringLiteral("Target"));
        // Exporting the imported copy must give the same text, although the key now has another
        // name. Whatever stands before the first bracket is left out of the comparison.
        QCOMPARE(again.mid(again.indexOf('[')), data.mid(data.indexOf('[')));

        // Broken import data changes nothing.
        QVERIFY_THROWS_EXCEPTION(SettingsError, other.importKey(QStringLiteral("Target"), "[Sub]\nx=int:abc\n"));
        // Read through r, so it is the file that must have kept its content, not just the memory
        // of the object that threw.
        QCOMPARE(r.readInteger(QStringLiteral("Target\\Sub\\Deeper"), QStringLiteral("n")), -7);
        QVERIFY_THROWS_EXCEPTION(SettingsError, s.exportKey(QStringLiteral("No\\Such")));
    }

    void leftoverTempAndLockFilesAreHarmless()
    {
        const QString path = file();
        {
            SettingsStore s(path);
            s.writeString(QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("old"));
        }
        // A crash during a save leaves a temporary file beside the store; a crashed writer a lock file.
        QFile tmp(path + QStringLiteral(".Ab12Cd"));
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        // Cut off in the middle of a value, as an interrupted write would leave it. The store must
        // neither read this file nor stumble over it.
        tmp.write("[K]\nv=str:half writ");
        tmp.close();
        QFile lock(path + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Follows the layout of a QLockFile: process id, program name, host name. The host must be
        // this machine, because only then can the lock be judged stale by finding that no such
        // process runs.
        lock.write("999999999\nwdorn\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        SettingsStore s(path);
        // Reading must work while the foreign lock file is still there.
        QCOMPARE(s.readString(QStringLiteral("K"), QStringLiteral("v")), QStringLiteral("old"));
        s.writeString(QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("new"));  // stale lock taken over
        QCOMPARE(SettingsStore(path).readString(QStringLiteral("K"), QStringLiteral("v")), QStringLiteral("new"));
    }

    void failedSaveKeepsOldContent()
    {
        const QString path = file();
        SettingsStore s(path);
        s.writeString(QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("old"));
        // The exact bytes are kept for comparison after three failed saves.
        const QByteArray before = readAll(path);

        // Set on the class, not on one store, and it stays in force until switched off, so the
        // saves up to that point fail.
        SettingsStore::simulateSaveFailure(true);
        // Outside a batch a write saves at once, so the error comes from the write itself.
        QVERIFY_THROWS_EXCEPTION(SettingsError, s.writeString(QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("new")));
        {
            SettingsBatch batch(s);
            // Inside a batch the write only changes memory and must not throw; the save, and so
            // the error, comes with commit().
            s.writeInteger(QStringLiteral("K"), QStringLiteral("n"), 1);
            QVERIFY_THROWS_EXCEPTION(SettingsError, batch.commit());
        }
        {
            // A batch that ends in its destructor cannot raise: the failure is logged.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot save")));
            SettingsBatch batch(s);
            s.writeInteger(QStringLiteral("K"), QStringLiteral("n"), 2);
        }
        // Later saves depend on this, since the switch outlives the test function.
        SettingsStore::simulateSaveFailure(false);

        QCOMPARE(readAll(path), before);
        // The failed changes are not reported as stored.
        QCOMPARE(s.readString(QStringLiteral("K"), QStringLiteral("v")), QStringLiteral("old"));
        // Both batches set n in memory, so the store has to drop those changes when the save
        // fails.
        QVERIFY(!s.valueExists(QStringLiteral("K"), QStringLiteral("n")));
        const QStringList leftovers = QDir(home->root()).entryList({QStringLiteral("store.ini*")}, QDir::Files);
        // The pattern also matches temporary and lock files beside the store; a failed save must
        // leave none of them behind.
        QCOMPARE(leftovers, QStringList{QStringLiteral("store.ini")});
    }

    void damagedFileIsReadAsFarAsPossible()
    {
        const QString path = file();
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Three kinds of damage: a line without an equals sign, an integer that is no number, and
        // a header without its closing bracket. The valid entries before and after them must still
        // be read.
        f.write("[A]\r\ngood=int:1\r\nbroken line\r\nbad=int:x\r\n[B\nlost=str:?\n[C]\nfine=str:yes\n");
        f.close();
        // Registered before the store is created, so the warning is expected whether loading
        // happens in the constructor or at the first read.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged")));
        SettingsStore s(path);
        QCOMPARE(s.readInteger(QStringLiteral("A"), QStringLiteral("good")), 1);
        QCOMPARE(s.readString(QStringLiteral("C"), QStringLiteral("fine")), QStringLiteral("yes"));
        // An unreadable value counts as missing; it is not replaced by zero or kept as text.
        QVERIFY(!s.valueExists(QStringLiteral("A"), QStringLiteral("bad")));
        // The first write after loading damaged text replaces the file with repaired content,
        // which is why the original has to be put aside.
        s.writeInteger(QStringLiteral("A"), QStringLiteral("more"), 2);
        // The original is kept beside the repaired file.
        QVERIFY(readAll(path + QStringLiteral(".damaged")).contains("broken line"));
        QCOMPARE(SettingsStore(path).readInteger(QStringLiteral("a"), QStringLiteral("more")), 2);
    }

    void twoObjectsOnOneFileSeeEachOther()
    {
        SettingsStore a(file());
        SettingsStore b(file());
        a.writeInteger(QStringLiteral("K"), QStringLiteral("n"), 1);
        // b was created before this value was written, so it must look at the file again and not
        // rely on what it loaded earlier.
        QCOMPARE(b.readInteger(QStringLiteral("K"), QStringLiteral("n")), 1);
        b.writeInteger(QStringLiteral("K"), QStringLiteral("m"), 2);
        a.writeInteger(QStringLiteral("K"), QStringLiteral("n"), 3);  // must not lose b's m
        QCOMPARE(b.readInteger(QStringLiteral("K"), QStringLiteral("m")), 2);
        QCOMPARE(b.readInteger(QStringLiteral("K"), QStringLiteral("n")), 3);
        QVERIFY(b.deleteKey(QStringLiteral("K")));
        // Deletions must be noticed as well: a has to forget a key that it wrote itself.
        QVERIFY(!a.keyExists(QStringLiteral("K")));
    }

    void batchesNestAndSaveOnce()
    {
        const QString path = file();
        SettingsStore a(path);
        SettingsStore b(path);
        a.writeInteger(QStringLiteral("K"), QStringLiteral("x"), 0);
        {
            // Writes through a are held back until this outermost batch ends.
            SettingsBatch outer(a);
            a.writeInteger(QStringLiteral("K"), QStringLiteral("x"), 1);
            {
                SettingsBatch inner(a);
                a.writeInteger(QStringLiteral("K"), QStringLiteral("y"), 2);
            }
            QCOMPARE(a.readInteger(QStringLiteral("K"), QStringLiteral("y")), 2);  // seen inside the batch
            // The inner batch has already ended here, yet b still reads the old 0: only the end of
            // the outer batch saves.
            QCOMPARE(b.readInteger(QStringLiteral("K"), QStringLiteral("x")), 0);  // not saved yet
            QVERIFY(!b.valueExists(QStringLiteral("K"), QStringLiteral("y")));
            // Must succeed while a's batch is open, so a batch may not keep other writers out.
            // When a saves later, it has to apply its x and y to the current file; writing out its
            // older copy would lose this z.
            b.writeInteger(QStringLiteral("K"), QStringLiteral("z"), 3);  // another writer meanwhile
        }
        SettingsStore r(path);
        QCOMPARE(r.readInteger(QStringLiteral("K"), QStringLiteral("x")), 1);
        QCOMPARE(r.readInteger(QStringLiteral("K"), QStringLiteral("y")), 2);
        QCOMPARE(r.readInteger(QStringLiteral("K"), QStringLiteral("z")), 3);
        // After its save, a must also know the value that b added in the meantime.
        QCOMPARE(a.readInteger(QStringLiteral("K"), QStringLiteral("z")), 3);
    }

    void concurrentWritersLoseNothing()
    {
        const QString path = file();
        constexpr int kThreads = 4;
        constexpr int kWrites = 25;
        // The pointers keep the stores at fixed addresses while the vector grows, so the raw
        // pointers handed to the threads stay valid. The vector is declared outside the loop so
        // that the stores outlive the threads.
        std::vector<std::unique_ptr<SettingsStore>> stores;
        QList<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            stores.push_back(std::make_unique<SettingsStore>(path));
            SettingsStore *s = stores.back().get();
            // Both captures are copies, because s and t belong to the loop and change before the
            // thread is done.
            threads.append(QThread::create([s, t] {
                // The threads use different keys, T0 to T3, but one file. A save based on an
                // outdated copy would therefore drop another thread's values.
                for (int i = 0; i < kWrites; ++i)
                    s->writeInteger(QStringLiteral("T%1").arg(t), QStringLiteral("v%1").arg(i), i);
            }));
        }
        for (QThread *th : threads)
            th->start();
        for (QThread *th : threads) {
            // A thread must have finished before it is deleted; the time limit turns a deadlock
            // between the writers into a test failure.
            QVERIFY(th->wait(60000));
            delete th;
        }
        // A new store counts what really reached the file: 25 values under each of the 4 keys, 100
        // in all.
        SettingsStore r(path);
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(r.valueNames(QStringLiteral("T%1").arg(t)).size(), kWrites);
    }

    void rootsFollowTheFolders()
    {
        SettingsStore &lm = SettingsStore::hklm();
        SettingsStore &cu = SettingsStore::hkcu();
        QCOMPARE(lm.filePath(), folders::programFolder() + QStringLiteral("/registry/HKLM.ini"));
        QCOMPARE(cu.filePath(), folders::userConfigFolder() + QStringLiteral("/HKCU.ini"));
        // Guards against the test touching the user's real settings: both roots must lie inside
        // the temporary home.
        QVERIFY(lm.filePath().startsWith(home->root()));
        QVERIFY(cu.filePath().startsWith(home->root()));
        lm.writeString(QStringLiteral("\\software\\VelmoraSoft\\DSN"), QStringLiteral("ServerName"), QStringLiteral("s"));
        // The file and its registry folder must come into being with the first write.
        QVERIFY(QFile::exists(home->root() + QStringLiteral("/program/registry/HKLM.ini")));

        const QString oldPath = lm.filePath();
        // Released first, so that the old home is gone before the new one is set up; a plain
        // assignment would build the new one while the old still existed.
        home.reset();
        home = std::make_unique<test::TestHome>();  // another installation
        // hklm() is called again instead of using lm, because the root has to follow the folders
        // in force at the time of the call.
        QVERIFY(SettingsStore::hklm().filePath() != oldPath);
        // The new installation must start empty: nothing from the earlier store may be carried
        // over in memory.
        QVERIFY(!SettingsStore::hklm().keyExists(QStringLiteral("software\\VelmoraSoft\\DSN")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
