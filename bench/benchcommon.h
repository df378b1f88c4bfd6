#pragma once
// What every bench shares: the machine's load beside its figures, and a test database opened or
// the reason it was not.
#include "common/testdb.h"
#include "db/dmconnect.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace benchcommon {

// The machine's load average ("1 5 15 running/all last-pid").
inline QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

// Whether a bench's database gets the program's tables when it opens.
enum class Tables { Make, None };

// True when db is open (with the program's tables made unless told otherwise); otherwise prints why
// the dialect does not run.
inline bool ready(const wdorn::test::TestDatabase &db, const QString &dialect, Tables tables = Tables::Make)
{
    if (!db.skipReason().isEmpty()) {
        std::printf("%-10s skipped: %s\n", qPrintable(dialect), qPrintable(db.skipReason()));
        return false;
    }
    if (!db.isOpen()) {
        std::printf("%-10s failed: %s\n", qPrintable(dialect), qPrintable(db.errorText()));
        return false;
    }
    if (tables == Tables::Make)
        wdorn::dmConnect->CreateMissingTables(db.databaseName());
    return true;
}

// The median of paired rounds' ratios (0 when there were none).
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace benchcommon
