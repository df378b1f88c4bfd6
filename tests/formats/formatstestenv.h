#pragma once
// Test set-up shared by the format tests: a temporary program folder (so the settings store's
// HKLM file, data/hdgeshi and data/pbx.xml are private to the test) and a fixed clock.
#include "platform/vldatetime.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>

namespace wdorn::formatstest {

// Call before anything touches the program folders (first thing in initTestCase).
inline QString setUpProgramFolder()
{
    static QTemporaryDir home;
    qputenv("WDORN_HOME", QDir::toNativeSeparators(home.path()).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    return home.path();
}

inline VlDateTime at(const char *text)
{
    return VlDateTime::fromStoredText(QString::fromLatin1(text));
}

inline auto fixedClock(const char *text)
{
    const VlDateTime now = at(text);
    return [now] { return now; };
}

} // namespace wdorn::formatstest
