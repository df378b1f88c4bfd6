#pragma once
// Test run of the record-format editor that stores nothing: reads a file, assembles its lines as
// the extractor does, parses each with the current format and rates it as the processor does, and
// shows the rows in the editor. It frees itself; Stop ends it early.
#include "acquisition/jfthread.h"

namespace wdorn {

class TFileTestThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TFileTestThread", "TFileTestThread"};

    explicit TFileTestThread(const QString &filePath);

protected:
    void Execute() override;

private:
    QString m_filePath;
};

// Starts a test run (main thread); false when a test run of either kind is going on.
bool StartFileTestThread(const QString &filePath);

} // namespace wdorn
