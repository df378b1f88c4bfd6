/*
 * Feeds a file to the running extractor from a worker thread, piece by piece with a rest after
 * each. StartFileReadThread refuses a second feed, publishes the new object in FileReadThread and
 * starts it; Execute times FeedFile, shows the outcome as a tray message and stops the thread. The
 * line and piece counts are atomics, so they can be read from other threads while the feed runs.
 */
#include "acquisition/filereadthread.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/hdprocess.h"
#include "app/vldatetimefunc.h"
#include "billing/vljfclasses.h"
#include "formats/vlhdgsclasses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace wdorn {

TFileReadThread *FileReadThread = nullptr;

TFileReadThread::TFileReadThread(const QString &filePath) : TJfThread(Class), m_filePath(filePath)
{
    SetFreeOnTerminate(true);
}

TFileReadThread::~TFileReadThread()
{
    // A pointer that already names another feed is left alone.
    if (FileReadThread == this)
        FileReadThread = nullptr;
}

QString TFileReadThread::FeedFile(const QString &filePath)
{
    QString error;
    bool done = false;
    int counted = 10;
    {
        std::unique_ptr<ThdgsBase> format = LoadCurrentHdgs();
        // Only the low byte is compared with the data, so a HuanHang of 266 counts byte 10. With
        // no format loaded the count stays on 10.
        if (format)
            counted = format->HuanHang & 0xFF;
    }
    // Changes only what is counted here; the bytes handed to the extractor stay the same.
    if (QFileInfo(filePath).suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
        counted = 10;
    const unsigned long pause = 5 * m_Period;

    QFile f(filePath);
    m_lineCount.store(0);
    m_pieces.store(0);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Failed to create file: %1").arg(filePath);
    } else if (f.size() > 0) {
        const qint64 size = f.size();
        qint64 offset = 0;
        while (offset < size) {
            // A file of 150000 bytes goes out as 65536, 65536 and 18928.
            const qint64 piece = std::min(kFeedPieceSize, size - offset);
            const QByteArray bytes = f.read(piece);
            if (bytes.size() != piece) {
                error = QStringLiteral("Failed to call MapViewOfFile.");
                break;
            }
            if (THdExtractThread *x = HdExtractThread)
                x->AddBytes(bytes, &m_pending);
            m_pieces.fetch_add(1);
            m_lineCount.fetch_add(quint64(bytes.count(char(counted))));
            offset += piece;
            // A stop seen after the last piece still counts as an interruption, because done also
            // needs an empty error.
            if (Terminated()) {
                error = QStringLiteral("文件处理线程被中断....");
                break;
            }
            QThread::msleep(pause);
        }
        done = offset >= size && error.isEmpty();
    }
    if (!done && !error.isEmpty())
        ShowPipelineTrayMsg(error);
    return error;
}

void TFileReadThread::Execute()
{
    QString message;
    QElapsedTimer timer;
    timer.start();
    try {
        FeedFile(m_filePath);
        const quint32 secs = quint32(timer.elapsed() / 1000);
        message = QStringLiteral("文件数据处理完毕, 共耗时 %1 ,处理数据行数：%2 行。")
                      .arg(SecondsToHms(secs))
                      .arg(quint32(m_lineCount.load()));
    } catch (const std::exception &e) {
        message = QStringLiteral("处理文件数据时出错：\r\n%1").arg(ExceptionMessage(e));
        PostCommInfo(message, 0x00FFFF);
    }
    if (!message.isEmpty())
        ShowPipelineTrayMsg(message);
    SetReturnValue(1);
    Stop();
}

bool StartFileReadThread(const QString &filePath)
{
    if (IsThreadClassRunning(QString::fromLatin1(TFileReadThread::Class.name)))
        return false;
    auto *t = new TFileReadThread(filePath);
    FileReadThread = t;
    t->start();
    return true;
}

} // namespace wdorn
