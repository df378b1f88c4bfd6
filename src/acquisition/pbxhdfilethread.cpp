/*
 * Runs the worker that reads call records from an exchange's files in a folder. Execute makes the
 * reader for the configured file type, loads its history, and then works in passes: one at the
 * start, and another after a folder change, a posted message or the end of the interval. The
 * reader hands each record to OnPbxHdRecord, which gives it to the sink and then to the forwarder.
 * The default sink uses the extractor when one runs, and otherwise the journal and the processor
 * directly. The reader exists only while Execute runs.
 */
#include "acquisition/pbxhdfilethread.h"

#include "acquisition/commnotify.h"
#include "acquisition/forward.h"
#include "acquisition/hdextract.h"
#include "acquisition/hdprocess.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/vlpbxhdfileread.h"
#include "billing/vljfclasses.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace wdorn {

TPbxHdFileThread *PbxHdFileThread = nullptr;

namespace {

constexpr quint32 kErrorColour = 0x00FFFF;
constexpr quint32 kNormalColour = 0xFFFFFF;
// How often the wait looks at the folder watch while it waits for messages.
constexpr int kWatchPollMs = 20;

// IN_ONLYDIR makes the set-up fail when the path is not a folder; the two SELF events report that
// the folder itself was deleted or moved.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The folder watch: an inotify descriptor with one watch on the folder.
class FolderWatch {
public:
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open(const QString &folder)
    {
        m_folder = QFile::encodeName(folder);
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_fd >= 0 && Rewatch();
    }
    // After the folder itself went away the watch is gone; a pass tries to set it up again.
    bool Rewatch()
    {
        m_wd = m_folder.isEmpty() ? -1 : ::inotify_add_watch(m_fd, m_folder.constData(), kWatchMask);
        return m_wd >= 0;
    }
    bool Watching() const { return m_wd >= 0; }
    // True when events were waiting; all of them are read (one burst gives one pass).
    bool Drain()
    {
        pollfd p{m_fd, POLLIN, 0};
        // The poll has a timeout of 0, so a quiet folder costs no waiting here.
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            return false;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            // The descriptor is non-blocking, so once the queue is empty read fails and the loop
            // ends instead of hanging the worker.
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
                // The kernel sends IN_IGNORED when it has dropped the watch, for example after the
                // folder was deleted. Execute sees this through Watching() and calls Rewatch after
                // its next pass.
                if (ev->mask & IN_IGNORED)
                    m_wd = -1;
                // Events vary in length, as a name of ev->len bytes follows the header: a 16-byte
                // header with len 16 puts the next event 32 bytes on.
                off += ssize_t(sizeof(inotify_event) + ev->len);
            }
        }
        return true;
    }

private:
    QByteArray m_folder;
    int m_fd = -1;
    int m_wd = -1;
};

QString trimmedFolder(const QString &path)
{
    // " /data/cdr// " becomes "/data/cdr"; the size check keeps the root folder "/" from becoming
    // empty.
    QString folder = path.trimmed();
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

} // namespace

TPbxHdFileThread::TPbxHdFileThread(THdProcessThread *processor) : TJfThread(Class)
{
    // Each record is journalled with the file's read position after it before the history moves
    // past it; with the lines of the extractor when it runs, so that the journal keeps one order.
    m_sink = [this, processor](const TvlFetchedHd &record) {
        const QString file = m_reader ? m_reader->CurrentFile() : QString();
        const quint64 pos = m_reader ? m_reader->CurrentPos() : 0;
        // Looked up for each record, so an extractor that starts or ends meanwhile changes the
        // path from the next record on.
        if (THdExtractThread *x = HdExtractThread) {
            x->AddFileRecord(record, file, pos, [this] { return Terminated(); });
        } else if (processor) {
            // Holds the reader back in slices of up to 50 ms while the processor has no room. A
            // stop ends the wait, but the record in hand is still journalled and added.
            while (!processor->WaitForRoom(50) && !Terminated()) {
            }
            // The journal entry is made while the arguments are evaluated, so it exists before the
            // processor gets the record.
            processor->AddFetchedHd(record, ReceivedJournal::Global().AppendRecord(record, file, pos));
        }
    };
}

TPbxHdFileThread::TPbxHdFileThread(RecordSink sink) : TJfThread(Class), m_sink(std::move(sink)) {}

TPbxHdFileThread::~TPbxHdFileThread()
{
    m_sink = nullptr;
    // An instance that was refused or replaced must not clear the pointer of the running one.
    if (PbxHdFileThread == this)
        PbxHdFileThread = nullptr;
}

void TPbxHdFileThread::OnPbxHdRecord(void *userData, const TvlFetchedHd &record)
{
    // The reader takes a plain function with a user pointer; runPass supplies this object as that
    // pointer.
    auto *self = static_cast<TPbxHdFileThread *>(userData);
    if (self->m_sink)
        self->m_sink(record);
    ForwardLine(record.ToFixedText());  // nothing when no forwarder runs
}

QString TPbxHdFileThread::statusBlock(const QString &styleDesc, const QString &kindName,
                                      const QString &state) const
{
    return StatusBlock({{QStringLiteral("话单接收方式"), styleDesc},
                        {QStringLiteral("话单文件路径"), m_Opt.PbxHdFilePath},
                        {QStringLiteral("话单文件类型"), kindName},
                        {QStringLiteral("服务状态    "), state}});
}

void TPbxHdFileThread::runPass()
{
    try {
        m_reader->ScanPbxHdFile();
        m_reader->UpdatePbxHdFileInfo();
        // A record is journalled before the history moves past it, so the journal can be ahead of
        // the loaded history. Its positions are therefore applied in the first pass, after the
        // scan and before any record is read.
        if (m_passes.load() == 0 && ReceivedJournal::Global().IsOpen())
            m_reader->LiftReadPositions(ReceivedJournal::Global().FilePositions());
        m_reader->ReadNewRecords(&TPbxHdFileThread::OnPbxHdRecord, this);
    } catch (const std::exception &e) {
        // An exception ends only this pass; the worker posts it and tries again in the next one.
        PostCommInfo(ExceptionMessage(e), kErrorColour);
    }
    ++m_passes;
}

void TPbxHdFileThread::Execute()
{
    SetReturnValue(0);
    const QString styleDesc = StoredRecvStyleDesc(true);
    m_reader = CreatePbxHdFileReader(m_Opt);
    const QString kindName = PbxHdFileTypeName(m_Opt.PbxHdFileType);
    if (!m_reader) {
        PostCommInfo(QStringLiteral("无法读取这种话单文件，请检查文件话单的类型设置。Creating object of IvlPbxHdFileRead failed."),
                     kErrorColour);
    } else {
        // The pause must be set before the first pass reads any records.
        m_reader->SetRecordPauseMs(m_recordPauseMs);
        NotifyHdgsStatus(&kindName);
        PostCommInfo(statusBlock(styleDesc, kindName, QStringLiteral("文件话单读取线程已启动.")), kNormalColour);
        m_reader->ReadPbxHdFileHis();
        FolderWatch watch;
        if (!watch.Open(trimmedFolder(m_Opt.PbxHdFilePath))) {
            PostCommInfo(QStringLiteral("无法监视话单文件目录（目录不存在或不能读取），请检查话单文件目录设置。"
                                        "Creating monitoring object to directory failed. "),
                         kErrorColour);
        } else {
            // Polling fallback for folders whose changes are not reported (network shares).
            const qint64 intervalMs = qint64(qBound(1, m_Opt.ReadInterval, 60)) * 1000;
            // The first pass runs without waiting, so files already in the folder are read at
            // once. The interval is held between 1 and 60 seconds: a setting of 0 gives 1000 ms,
            // one of 300 gives 60000 ms.
            while (!Terminated()) {
                runPass();
                // While the folder cannot be watched, passes still come at the interval, and each
                // one is followed by a new attempt.
                if (!watch.Watching())
                    watch.Rewatch();
                // The clock starts after the pass, so a pass longer than the interval is not
                // followed by another at once.
                QElapsedTimer since;
                since.start();
                for (;;) {
                    // The short wait bounds how late a folder change is noticed, to about 20 ms,
                    // since Drain is only asked between waits.
                    if (PumpWait(kWatchPollMs) || Terminated())
                        break;  // a message: one more pass, or the end
                    if (watch.Drain() || since.elapsed() >= intervalMs)
                        break;
                }
            }
            try {
                // Written once the loop has ended, so it covers the last pass too; a failure is
                // posted and the closing steps below still run.
                m_reader->WritePbxHdFileHis();
            } catch (const std::exception &e) {
                PostCommInfo(ExceptionMessage(e), kErrorColour);
            }
        }
    }
    SetReturnValue(1);
    PostCommInfo(statusBlock(styleDesc, kindName, QStringLiteral("文件话单读取线程已关闭.")), kNormalColour);
    m_reader.reset();
}

void RegisterPbxHdFileThreadStarter()
{
    // Only the processor is taken from the context; the sink finds the extractor through its
    // global pointer.
    RegisterJfWorkerStarter(JfWorkerSlot::PbxHdFile, [](const JfStartContext &c) {
        StartWorker(PbxHdFileThread, c.processor);
    });
}

} // namespace wdorn
