// Password storage: the hashed form, the two legacy forms and what tells them apart.
#include "admin/passwordhash.h"

#include <QRegularExpression>
#include <QTest>

using namespace wdorn;

// Checks hashing, verifying and the rehash question against one another through the public
// functions. The work factor is a process-wide setting that the test functions share, so a test
// that depends on it sets it itself, while verifying takes the count from the stored string.
class tst_PasswordHash : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each test function and each data row; 1000 iterations keep the many
    // hashes quick, and 0 brings back the default.
    void init() { SetPasswordIterationsForTesting(1000); }
    void cleanupTestCase() { SetPasswordIterationsForTesting(0); }

    void hashedFormIsSelfDescribing()
    {
        // Undoes the 1000 from init, since the pattern below expects the default of 310000.
        SetPasswordIterationsForTesting(0);
        const QString h = HashPassword(QStringLiteral("abc"));
        // 22 characters plus == are the Base64 of a 16-byte salt, 43 plus = that of a 32-byte key;
        // the whole string comes to 93 characters.
        static const QRegularExpression form(
            QStringLiteral("^\\$pbkdf2-sha256\\$i=310000\\$[A-Za-z0-9+/]{22}==\\$[A-Za-z0-9+/]{43}=$"));
        QVERIFY2(form.match(h).hasMatch(), qPrintable(h));
        QVERIFY(h.size() <= 200);
        QVERIFY(IsHashedPassword(h));
        QVERIFY(VerifyPassword(QStringLiteral("abc"), h, true));
        QVERIFY(!PasswordNeedsRehash(h));
    }

    // A fresh salt goes into each hash, so stored strings cannot be compared with each other; only
    // VerifyPassword can tell that both hold the same password.
    void saltsDiffer()
    {
        const QString a = HashPassword(QStringLiteral("secret"));
        const QString b = HashPassword(QStringLiteral("secret"));
        QVERIFY(a != b);
        QVERIFY(VerifyPassword(QStringLiteral("secret"), a, true));
        QVERIFY(VerifyPassword(QStringLiteral("secret"), b, true));
    }

    void verify_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("encoded");
        QTest::addColumn<bool>("matches");

        const QString longPw = QStringLiteral("口令").repeated(20);  // 120 UTF-8 bytes: Base64 over two lines
        QByteArray b64 = longPw.toUtf8().toBase64();
        // The 120 bytes give 160 Base64 characters, split here into 76 and 84; decoding has to
        // skip the CR LF.
        b64.insert(76, "\r\n");
        QTest::newRow("plain") << "Abc1" << "Abc1" << false << true;
        QTest::newRow("plain other case") << "abc1" << "Abc1" << false << false;
        QTest::newRow("plain empty") << "" << "" << false << true;
        QTest::newRow("base64") << "abc" << "YWJj" << true << true;
        QTest::newRow("base64 wrong") << "abd" << "YWJj" << true << false;
        QTest::newRow("base64 with CR LF") << longPw << QString::fromLatin1(b64) << true << true;
        // YWJj decodes to abc, so typing the stored text itself must fail.
        QTest::newRow("base64 text is not the password") << "YWJj" << "YWJj" << true << false;
        QTest::newRow("broken base64") << "abc" << "YW*j" << true << false;
        QTest::newRow("plain flagged encoded") << "abc" << "abc" << true << false;
        QTest::newRow("hashed wrong") << "abd" << HashPassword(QStringLiteral("abc")) << true << false;
        QTest::newRow("hashed other case") << "ABC" << HashPassword(QStringLiteral("abc")) << true << false;
        QTest::newRow("hashed empty") << "" << HashPassword(QString()) << true << true;
        // The hashed form is recognised from the string itself, so it matches even with the
        // encoded flag off.
        QTest::newRow("hashed with bEncoded off") << "x" << HashPassword(QStringLiteral("x")) << false << true;
        QTest::newRow("unknown method") << "abc" << "$md5$abc" << true << false;
        QTest::newRow("malformed hash") << "abc" << "$pbkdf2-sha256$i=x$AAAA$BBBB" << true << false;
        // AAAA decodes to 3 bytes; a key shorter than 32 must not match on a prefix.
        QTest::newRow("short key") << "abc" << "$pbkdf2-sha256$i=1000$AAAAAAAAAAAAAAAAAAAAAA==$AAAA" << true << false;
        QTest::newRow("absurd work factor") << "abc" << "$pbkdf2-sha256$i=999999999$AAAAAAAAAAAAAAAAAAAAAA==$"
            "/7rtS0wEWqUVLDU/yN89cxmW11tEVG2esF8PFBXv0BQ=" << true << false;
    }

    void verify()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, encoded);
        QFETCH(bool, matches);
        QCOMPARE(VerifyPassword(typed, stored, encoded), matches);
    }

    void knownVector()
    {
        // RFC 7914 section 11 PBKDF2-HMAC-SHA256 vector ("passwd", "salt", 1 iteration), first 32 bytes.
        const QString stored = QStringLiteral("$pbkdf2-sha256$i=1$")
            + QString::fromLatin1(QByteArray("salt").toBase64()) + QLatin1Char('$')
            + QString::fromLatin1(QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc")
                                      .toBase64());
        // The count of 1 and the 4-byte salt come from the string, not from the 1000 set in init.
        QVERIFY(VerifyPassword(QStringLiteral("passwd"), stored, true));
        // A hash can match and still be due for renewal.
        QVERIFY(PasswordNeedsRehash(stored));
    }

    void legacyFormsNeedRehash()
    {
        QVERIFY(PasswordNeedsRehash(QStringLiteral("abc")));
        // No flag is passed here: whatever lacks the hashed form, plain or Base64, needs a rehash.
        QVERIFY(PasswordNeedsRehash(QStringLiteral("YWJj")));
        QVERIFY(!IsHashedPassword(QStringLiteral("YWJj")));
    }
};

QTEST_GUILESS_MAIN(tst_PasswordHash)
#include "tst_passwordhash.moc"
