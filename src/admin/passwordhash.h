#pragma once
// Operator passwords. New passwords are stored as one self-describing text
//     $pbkdf2-sha256$i=<iterations>$<salt, Base64>$<derived key, Base64>
// (PBKDF2-HMAC-SHA256, 16-byte salt, 32-byte key). Its leading "$" never occurs in Base64, so it is
// told apart from the two older forms that are still verified: the password itself (bEncoded false)
// and the Base64 text of its UTF-8 bytes with CR LF line breaks (bEncoded true).
#include <QString>

namespace wdorn {

// Iterations of new hashes. Each hash keeps its own count, so it can rise later.
constexpr int kDefaultPasswordIterations = 310000;

// A new salted hash of the password.
QString HashPassword(const QString &password);
// Whether the stored text is in the hashed form (any iteration count).
bool IsHashedPassword(const QString &stored);
// Whether the typed password matches the stored text in whichever form it is (exact, case counts).
// Digests and legacy texts are compared in constant time. A malformed hash matches nothing.
bool VerifyPassword(const QString &typed, const QString &stored, bool encoded);
// True when the stored text should be rewritten: an older form or fewer iterations than new hashes get.
bool PasswordNeedsRehash(const QString &stored);

// Tests: the iteration count of new hashes (0 restores the default).
void SetPasswordIterationsForTesting(int iterations);

} // namespace wdorn
