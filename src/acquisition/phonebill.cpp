#include "acquisition/phonebill.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdprocess.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "platform/folders.h"
#include "platform/textcodec.h"

#include <QDateTime>
#include <QFile>
#include <cstring>

namespace wdorn {

TvlHdSaveThread *HdSaveThread = nullptr;

namespace {

void putAnsi(TvlPhoneBill &r, int off, int len, const QString &text)
{
    const QByteArray b = toGb18030(text);
    std::memcpy(r.bytes.data() + off, b.constData(), size_t(std::min<qsizetype>(b.size(), len)));
}

void putWide(TvlPhoneBill &r, int off, int units, const QString &text)
{
    const int n = int(std::min<qsizetype>(text.size(), units));
    for (int i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        r.bytes[size_t(off + 2 * i)] = char(u & 0xFF);
        r.bytes[size_t(off + 2 * i + 1)] = char(u >> 8);
    }
}

template <class T>
void putNumber(TvlPhoneBill &r, int off, T value)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    std::reverse(raw, raw + sizeof(T));
#endif
    std::memcpy(r.bytes.data() + off, raw, sizeof(T));
}

static_assert(TvlPhoneBill::offUserName == TvlPhoneBill::offPhoneNum + TvlPhoneBill::lenPhoneNum);
static_assert(TvlPhoneBill::offDept == TvlPhoneBill::offUserName + 2 * TvlPhoneBill::lenUserName);
static_assert(TvlPhoneBill::offTrk == TvlPhoneBill::offDept + 2 * TvlPhoneBill::lenDept);
static_assert(TvlPhoneBill::offBAccount == TvlPhoneBill::offTrk + TvlPhoneBill::lenTrk);
static_assert(TvlPhoneBill::offAccount == TvlPhoneBill::offBAccount + 4);
static_assert(TvlPhoneBill::offCallNum == TvlPhoneBill::offAccount + TvlPhoneBill::lenAccount);
static_assert(TvlPhoneBill::offCallPlace == TvlPhoneBill::offCallNum + TvlPhoneBill::lenCallNum);
static_assert(TvlPhoneBill::offStartDateTime == TvlPhoneBill::offCallPlace + 2 * TvlPhoneBill::lenCallPlace);
static_assert(TvlPhoneBill::offDuration == TvlPhoneBill::offStartDateTime + TvlPhoneBill::lenStartDateTime);
static_assert(TvlPhoneBill::offCoefficient == TvlPhoneBill::offDuration + TvlPhoneBill::lenDuration);
static_assert(TvlPhoneBill::offCallMoney == TvlPhoneBill::offCoefficient + 8);
static_assert(TvlPhoneBill::offCallKind == TvlPhoneBill::offCallMoney + 8);
static_assert(TvlPhoneBill::offReserved + 4 == TvlPhoneBill::Size);

} // namespace

QString TvlPhoneBill::StartDateTimeText() const
{
    const char *p = bytes.data() + offStartDateTime;
    const size_t len = strnlen(p, lenStartDateTime);
    return QString::fromLatin1(p, qsizetype(len));
}

void FillPhoneBill(TvlPhoneBill &r, const RatedCall &c)
{
    r.bytes.fill(0);
    putAnsi(r, TvlPhoneBill::offPhoneNum, TvlPhoneBill::lenPhoneNum, c.CallerNum);
    putWide(r, TvlPhoneBill::offUserName, TvlPhoneBill::lenUserName, c.UserName);
    putWide(r, TvlPhoneBill::offDept, TvlPhoneBill::lenDept, c.Dept);
    putAnsi(r, TvlPhoneBill::offTrk, TvlPhoneBill::lenTrk, c.TrunkNum);
    putNumber<qint32>(r, TvlPhoneBill::offBAccount, c.BAccount ? 1 : 0);
    putAnsi(r, TvlPhoneBill::offAccount, TvlPhoneBill::lenAccount, c.Account);
    putAnsi(r, TvlPhoneBill::offCallNum, TvlPhoneBill::lenCallNum, c.CalledNum);
    putWide(r, TvlPhoneBill::offCallPlace, TvlPhoneBill::lenCallPlace, c.AreaName);
    const VlDateTime &s = c.StartDateTime;
    const QString start = QString::asprintf("%4i-%02i-%02i %02i:%02i:%02i", s.year(), s.month(), s.day(),
                                            s.hour(), s.minute(), s.second());
    putAnsi(r, TvlPhoneBill::offStartDateTime, TvlPhoneBill::lenStartDateTime, start);
    putAnsi(r, TvlPhoneBill::offDuration, TvlPhoneBill::lenDuration, c.DurationText);
    putNumber<double>(r, TvlPhoneBill::offCoefficient, c.Coefficient);
    putNumber<double>(r, TvlPhoneBill::offCallMoney, c.CallMoney);
    putNumber<qint32>(r, TvlPhoneBill::offCallKind, c.CallKind);
}

void FillPhoneBill(TvlPhoneBill &record, const THuaDan &rated)
{
    FillPhoneBill(record, RatedCall::FromHuaDan(rated));
}

TvlHdSaveThread::TvlHdSaveThread() : TJfThread(Class)
{
    if (m_opt.m_BSaveHd && m_opt.m_SaveFilePath.trimmed().isEmpty())
        m_opt.m_SaveFilePath = folders::programFolder();
}

TvlHdSaveThread::TvlHdSaveThread(const TvlHdSaveOpt &opt) : TJfThread(Class)
{
    m_opt.m_BSaveHd = opt.m_BSaveHd;
    m_opt.m_SaveFilePath = opt.m_SaveFilePath;
}

TvlHdSaveThread::~TvlHdSaveThread()
{
    if (isRunning()) {
        Stop();
        wait();
    }
    if (HdSaveThread == this)
        HdSaveThread = nullptr;
}

void TvlHdSaveThread::AddPhoneBillToList(const THuaDan &rated)
{
    AddPhoneBillToList(RatedCall::FromHuaDan(rated));
}

void TvlHdSaveThread::AddPhoneBillToList(const RatedCall &call)
{
    if (!m_opt.m_BSaveHd)
        return;
    TvlPhoneBill r;
    FillPhoneBill(r, call);
    std::lock_guard<std::mutex> g(m_queueLock);
    m_records.push_back(r);
}

QString TvlHdSaveThread::CurrentPath() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_currentPath;
}

int TvlHdSaveThread::QueuedCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_records.size());
}

// Called with the queue lock held.
void TvlHdSaveThread::SavePhoneBill(const TvlPhoneBill &record)
{
    if (m_opt.m_SaveFilePath.isEmpty()) {
        if (!m_noFolderReported) {
            m_noFolderReported = true;
            PostCommInfo(QStringLiteral("未设置话单文件的保存目录，话单没有保存到文件。"), 0x00FFFF);
        }
        return;
    }
    const QString text = record.StartDateTimeText();
    const QDateTime start = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!start.isValid())
        throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(text));
    if (!m_opt.m_SaveFilePath.endsWith(QLatin1Char('/')))
        m_opt.m_SaveFilePath += QLatin1Char('/');
    const QDate d = start.date();
    m_currentPath = m_opt.m_SaveFilePath + QString::asprintf("%4i%02i%02i.dat", d.year(), d.month(), d.day());
    QFile f(m_currentPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Exception(QStringLiteral("%1: %2").arg(m_currentPath, f.errorString()));
    const qint64 before = f.size();
    // A whole record or none: a short write is cut off again.
    if (f.write(record.bytes.data(), TvlPhoneBill::Size) != TvlPhoneBill::Size || !f.flush()) {
        const QString err = f.errorString();
        f.resize(before);
        throw Exception(QStringLiteral("%1: %2").arg(m_currentPath, err));
    }
}

void TvlHdSaveThread::Execute()
{
    SetReturnValue(0);
    const int wait = int(10 * m_Period);
    while (!Terminated() || QueuedCount() > 0) {
        std::unique_lock<std::mutex> l(m_queueLock, std::try_to_lock);
        if (l.owns_lock() && !m_records.empty()) {
            try {
                SavePhoneBill(m_records.front());
            } catch (const std::exception &e) {
                PostCommInfo(QStringLiteral("保存话单到文件时出错：%1").arg(ExceptionMessage(e)), 0x00FFFF);
            }
            m_records.pop_front();
        }
        if (l.owns_lock())
            l.unlock();
        if (PumpWait(wait) && Terminated() && QueuedCount() > 10)
            ShowPipelineTrayMsg(QStringLiteral("正在保存话单文件，请稍候..."));
    }
    SetReturnValue(1);
}

} // namespace wdorn
