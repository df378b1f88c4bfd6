/*
 * Keeps each notice's text in a list under a mutex, ignoring title and duration, so tests read a
 * copy while other threads add.
 */
#include "common/recordingshell.h"

namespace wdorn::test {

RecordingShell::RecordingShell()
{
    installShellServices(this);
}

RecordingShell::~RecordingShell()
{
    installShellServices(nullptr);
}

void RecordingShell::ShowTrayMsgHint(const QString &, const QString &text, int)
{
    QMutexLocker g(&m_lock);
    m_hints << text;
}

QStringList RecordingShell::texts()
{
    QMutexLocker g(&m_lock);
    return m_hints;
}

} // namespace wdorn::test
