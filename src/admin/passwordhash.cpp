/*
 * Turns passwords into salted hashes and checks typed passwords against them or the two older
 * forms. HashPassword writes the iteration count and salt into the text and parseHash reads them
 * back, so VerifyPassword derives with the values the hash was made with, even after the count for
 * new hashes has changed.
 */
#include "admin/passwordhash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>
#include <atomic>

namespace wdorn {

namespace {

const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// A stored count above this is treated as tampering rather than run for minutes.
constexpr int kMaxIterations = 10000000;

// Zero stands for the default count; see currentIterations.
std::atomic<int> g_iterations{0};

int currentIterations()
{
    const int n = g_iterations.load();
    return n > 0 ? n : kDefaultPasswordIterations;
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    // The length is not secret (both sides are digests of a fixed size, or a legacy text whose
    // length the row already shows); the content is compared without an early exit.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parseHash(const QString &stored, ParsedHash &out)
{
    if (!stored.startsWith(kPrefix))
        return false;
    // With the prefix cut off, "i=310000$salt$key" splits into exactly three parts, and the count
    // is read after the two characters "i=".
    const QStringList parts = stored.mid(kPrefix.size()).split(QLatin1Char('$'));
    if (parts.size() != 3 || !parts.at(0).startsWith(QLatin1String("i=")))
        return false;
    bool ok = false;
    const int n = parts.at(0).mid(2).toInt(&ok);
    if (!ok || n < 1 || n > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The key must have the length derive produces, or the comparison could not succeed.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
        return false;
    // Written only after the last check, so a refused text leaves out untouched.
    out.iterations = n;
    out.salt = *salt;
    out.key = *key;
    return true;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

} // namespace

QString HashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // Fills the salt as 16 / 4 = 4 words of 32 bits, so kSaltBytes has to stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    const int n = currentIterations();
    return kPrefix + QStringLiteral("i=%1$").arg(n) + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$')
        + QString::fromLatin1(derive(password, salt, n).toBase64());
}

bool IsHashedPassword(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

bool VerifyPassword(const QString &typed, const QString &stored, bool encoded)
{
    if (IsHashedPassword(stored)) {
        ParsedHash h;
        if (!parseHash(stored, h))
            return false;
        return constantTimeEqual(derive(typed, h.salt, h.iterations), h.key);
    }
    if (stored.startsWith(QLatin1Char('$')))
        return false;  // an unknown method
    if (!encoded)
        return constantTimeEqual(typed.toUtf8(), stored.toUtf8());
    QByteArray text = stored.toLatin1();
    // The line breaks must go first: the strict decoding below stops at any character outside
    // Base64.
    text.replace("\r", "").replace("\n", "");
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    return constantTimeEqual(typed.toUtf8(), *decoded);
}

// With the default of 310000, a hash of 200000 iterations is due and one of 310000 or more is not.
// A text that does not parse is due as well, but Login asks only after the password has matched.
bool PasswordNeedsRehash(const QString &stored)
{
    ParsedHash h;
    if (!parseHash(stored, h))
        return true;
    return h.iterations < currentIterations();
}

void SetPasswordIterationsForTesting(int iterations)
{
    g_iterations.store(iterations > 0 ? iterations : 0);
}

} // namespace wdorn
