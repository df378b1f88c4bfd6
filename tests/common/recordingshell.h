#pragma once
// Records the pop-up notices of tests that run workers or services without the program's windows.
// Installs itself as the shell services while it lives.
#include "app/shellservices.h"

#include <QMutex>
#include <QStringList>

namespace wdorn::test {

class RecordingShell : public ShellServices {
public:
    RecordingShell();
    ~RecordingShell() override;
    RecordingShell(const RecordingShell &) = delete;
    RecordingShell &operator=(const RecordingShell &) = delete;

    void ShowTrayMsgHint(const QString &title, const QString &text, int ms) override;
    // The texts of the notices so far, in order (any thread).
    QStringList texts();

private:
    QMutex m_lock;
    QStringList m_hints;
};

} // namespace wdorn::test
