/*
 * Shields tests from the user's environment and from dialogs that would wait for a person.
 * TestHome swaps HOME and WDORN_HOME for folders in a temporary directory and puts them back when
 * destroyed, so instances have to be destroyed in reverse order of creation. RecordingMessageBoxes
 * takes the place of the installed handler and answers at once, guarding its records and queue
 * with one mutex. waitFor() polls a condition while running the event loop.
 */
#include "common/testenv.h"

#include "platform/folders.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

namespace wdorn::test {

bool waitFor(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with ms at
    // 0.
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is pending; the short sleep avoids a busy
        // loop.
        QTest::qSleep(2);
    }
    return true;
}

TestHome::TestHome()
{
    // Kept apart from the value because qgetenv gives an empty result for both an unset and an
    // empty variable, and the destructor must restore the right one.
    m_hadHome = qEnvironmentVariableIsSet("HOME");
    m_oldHome = qgetenv("HOME");
    m_hadWdornHome = qEnvironmentVariableIsSet("WDORN_HOME");
    m_oldWdornHome = qgetenv("WDORN_HOME");
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("program"));
    qputenv("HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/home")));
    qputenv("WDORN_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/program")));
    QStandardPaths::setTestModeEnabled(true);
    // Has to follow the two qputenv calls, so that the stores reopen on the temporary folders.
    SettingsStore::resetInstances();
    SettingsStore::simulateSaveFailure(false);
}

TestHome::~TestHome()
{
    SettingsStore::resetInstances();
    SettingsStore::simulateSaveFailure(false);
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
    if (m_hadWdornHome)
        qputenv("WDORN_HOME", m_oldWdornHome);
    else
        qunsetenv("WDORN_HOME");
}

QString TestHome::programFolder() const
{
    return folders::programFolder();
}

QString TestHome::path(const QString &relative) const
{
    return folders::programPath(relative);
}

QString TestHome::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return p;
}

RecordingMessageBoxes::RecordingMessageBoxes()
{
    m_previous = MessageBoxes::instance();
    MessageBoxes::install(this);
}

RecordingMessageBoxes::~RecordingMessageBoxes()
{
    // If another handler was installed in the meantime, it is left in place.
    if (MessageBoxes::instance() == this)
        MessageBoxes::install(m_previous);
}

int RecordingMessageBoxes::show(Icon icon, const QString &caption, const QString &text, int buttons,
                                int defaultButton)
{
    QMutexLocker locker(&m_mutex);
    int answer = defaultButton;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else if (!(answer & buttons)) {
        // Reached only when the queue is empty and the default is not among the offered buttons.
        // Ok is preferred, then Yes, then the lowest set bit: binary 1100 gives 0100. Queued
        // answers are returned without this check.
        answer = (buttons & Ok) ? int(Ok) : (buttons & Yes) ? int(Yes) : buttons & (-buttons);
    }
    m_boxes.append({icon, caption, text, buttons, defaultButton, answer});
    return answer;
}

void RecordingMessageBoxes::queueAnswer(int button)
{
    QMutexLocker locker(&m_mutex);
    m_answers.push_back(button);
}

QList<RecordingMessageBoxes::Box> RecordingMessageBoxes::boxes() const
{
    QMutexLocker locker(&m_mutex);
    return m_boxes;
}

QStringList RecordingMessageBoxes::texts() const
{
    QMutexLocker locker(&m_mutex);
    QStringList out;
    for (const Box &b : m_boxes)
        out.append(b.text);
    return out;
}

int RecordingMessageBoxes::count() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_boxes.size());
}

RecordingMessageBoxes::Box RecordingMessageBoxes::last() const
{
    QMutexLocker locker(&m_mutex);
    if (m_boxes.isEmpty())
        return {Information, {}, {}, 0, 0, 0};
    return m_boxes.last();
}

void RecordingMessageBoxes::clear()
{
    QMutexLocker locker(&m_mutex);
    m_boxes.clear();
    // Unused answers go too, so they cannot answer a box in a later test.
    m_answers.clear();
}

} // namespace wdorn::test
