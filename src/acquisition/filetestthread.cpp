/*
 * Tries a file against the current record format and sends the outcome to the editor as rows,
 * without the running extractor or processor. Execute needs a format and ends without one, but
 * goes on without a rating and shows the reason in the rows instead. Lines pass from
 * AssembleHdLines through ParseHdLine to Rate, and rows are sent in batches. Each return from
 * Execute comes after a NotifyFileTestEnded, so the editor learns that the run is over.
 */
#include "acquisition/filetestthread.h"

#include "acquisition/commnotify.h"
#include "acquisition/filereadthread.h"
#include "acquisition/hdextract.h"
#include "acquisition/hdprocess.h"
#include "platform/vlexception.h"
#include "billing/huadan.h"
#include "formats/vlfetchedhd.h"
#include "formats/hdlineparse.h"
#include "formats/vlhdgsclasses.h"

#include <QFile>

namespace wdorn {

namespace {

constexpr qint64 kPiece = 65536;
constexpr int kRowsPerNotice = 200;

QString timeText(const VlDateTime &t)
{
    return t.isEmpty() ? QString() : t.toStoredText();
}

} // namespace

TFileTestThread::TFileTestThread(const QString &filePath) : TJfThread(Class), m_filePath(filePath)
{
    SetFreeOnTerminate(true);
}

void TFileTestThread::Execute()
{
    std::unique_ptr<ThdgsBase> format;
    try {
        format = LoadCurrentHdgs();
    } catch (const std::exception &e) {
        NotifyFileTestEnded(QStringLiteral("读取当前话单格式时出错：%1").arg(ExceptionMessage(e)));
        return;
    }
    if (!format) {
        NotifyFileTestEnded(QStringLiteral("当前话单格式的字段提取方式无效。"));
        return;
    }
    std::unique_ptr<HdRating> rating;
    QString ratingError;
    try {
        rating = MakeHdRating();
    } catch (const std::exception &e) {
        // Kept rather than reported at once: each parsed record that has a start time shows this
        // text in its rating column.
        ratingError = QStringLiteral("未计费：") + ExceptionMessage(e);
    }

    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        NotifyFileTestEnded(QStringLiteral("无法打开文件 %1：%2").arg(m_filePath, file.errorString()));
        return;
    }
    // Lives outside the read loop because a line can be cut by the end of a piece; its first part
    // waits here for the next piece.
    HdPendingLine pending;
    QList<FileTestRow> batch;
    int lineCount = 0;
    int recordCount = 0;
    while (!Terminated() && !file.atEnd()) {
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty())
            break;
        QStringList lines;
        AssembleHdLines(piece.constData(), piece.size(), format->HuanHang, pending, lines);
        for (const QString &line : lines) {
            // Leaves only the inner loop; the outer condition then ends the run, and the rows
            // gathered so far are still sent below.
            if (Terminated())
                break;
            ++lineCount;
            FileTestRow row;
            row.line = line;
            // A fresh record for each line, so no field of the previous one can show up in this
            // row.
            TvlFetchedHd record;
            // Zero means the line was parsed as a record. Other lines still get a row, holding
            // only their text.
            row.parsed = ParseHdLine(format.get(), line, record) == 0;
            if (row.parsed) {
                ++recordCount;
                row.caller = record.CallerNum;
                row.trunk = record.TrunkNum;
                row.called = record.CalledNum;
                row.account = record.Account;
                row.start = timeText(record.StartDateTime);
                row.end = timeText(record.EndDateTime);
                row.duration = record.DurationText;
                row.recordId = record.RecordId;
                if (record.StartDateTime.isEmpty()) {
                    row.rating = QStringLiteral("无起始时间，不计费");
                } else if (!rating) {
                    row.rating = ratingError;
                } else {
                    // Caught per record: a rating error becomes the text of this row and the next
                    // line is still processed.
                    try {
                        rating->Rate(record);
                        const RatedCall r = rating->Rated();
                        row.rating = QStringLiteral("%1  %2 元").arg(CallTableName(r.CallKind)).arg(r.CallMoney, 0, 'f', 2);
                    } catch (const std::exception &e) {
                        row.rating = ExceptionMessage(e);
                    }
                }
            }
            batch.append(row);
            // With 450 lines the editor gets 200, 200 and, after the loop, the remaining 50.
            if (batch.size() >= kRowsPerNotice) {
                NotifyFileTestRows(batch);
                batch.clear();
                PumpWait(5);  // lets the editor keep up
            }
        }
    }
    if (!batch.isEmpty())
        NotifyFileTestRows(batch);
    NotifyFileTestEnded(Terminated() ? QStringLiteral("模拟测试已停止：已处理 %1 行，其中话单 %2 行，未保存。").arg(lineCount).arg(recordCount)
                                     : QStringLiteral("模拟测试完毕：共 %1 行，其中话单 %2 行，未保存。").arg(lineCount).arg(recordCount));
    SetReturnValue(1);
}

bool StartFileTestThread(const QString &filePath)
{
    // Looks for both kinds of run, since a feed through the real extractor also counts as a test
    // run.
    if (IsThreadClassRunning(QString::fromLatin1(TFileTestThread::Class.name)) ||
        IsThreadClassRunning(QString::fromLatin1(TFileReadThread::Class.name)))
        return false;
    (new TFileTestThread(filePath))->start();
    return true;
}

} // namespace wdorn
