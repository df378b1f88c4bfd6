#pragma once
// Test fixtures shared by every test: an isolated program folder and user folders, and message boxes
// that record what they show and answer from a queue.
#include "platform/messagebox.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <functional>

namespace wdorn::test {

// Lets queued calls and events arrive until cond holds or ms pass; false on the time-out.
bool waitFor(const std::function<bool()> &cond, int ms = 15000);

// A temporary installation: WDORN_HOME and HOME point into a temporary folder, QStandardPaths runs in
// test mode (so the XDG data and config folders lie inside it too), and the settings-store roots are
// reopened on the new files. The previous environment is restored on destruction.
// Create it before anything touches the folders, e.g. as a member of the test class or in initTestCase().
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }   // the temporary folder
    QString programFolder() const;                  // WDORN_HOME
    QString path(const QString &relative) const;    // a path in the program folder ("\" allowed)
    // Writes a file in the program folder (parents created); returns its path.
    QString writeFile(const QString &relative, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldWdornHome;
    bool m_hadHome = false;
    bool m_hadWdornHome = false;
};

// Message boxes for tests: records every box, answers with the queued buttons in order, and with the
// box's default button when the queue is empty. Installs itself while it lives.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    struct Box {
        Icon icon;
        QString caption;
        QString text;
        int buttons;
        int defaultButton;
        int answer;
    };

    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;

    int show(Icon icon, const QString &caption, const QString &text, int buttons, int defaultButton) override;

    void queueAnswer(int button);
    QList<Box> boxes() const;
    QStringList texts() const;
    int count() const;
    Box last() const;   // a box with empty texts when none was shown
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Box> m_boxes;
    std::deque<int> m_answers;
    MessageBoxes *m_previous = nullptr;
};

} // namespace wdorn::test
