#pragma once
// The rating object: the whole tariff, the extensions and the phone accounts held in memory, the
// record being rated and the results of its rating; and the storing of a rated record.
#include "billing/keyindex.h"
#include "billing/vljfclasses.h"
#include "formats/vlfetchedhd.h"

#include <QHash>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace wdorn {

class TvlSqlFunc;
class RawPrinterJob;

// Call table of a call kind 0..7; any other kind files under pthd.
QString CallTableName(int callKind);

// Money and percent texts: the value snapped to 6 decimals, then rounded in exact decimal to
// places, halves away from zero ("1.005" -> "1.01", "-0.125" -> "-0.13").
QString RoundDecimalText(double value, int places);
double RoundMoney(double value, int places = 4);
// "yyyy-MM-dd HH:mm:ss", the time left out when it is exactly midnight.
QString DateTimeDisplayText(const VlDateTime &dt);

// The month a call counts for in the monthly statistics: from the day ri on, the next month.
void MonthlyJobMonth(const VlDateTime &start, int ri, int &year, int &month);

// Queues a monthly-statistics job for an extension; installed by the statistics side. False when
// no job was queued (no monthly thread).
using MonthlyJobSink = std::function<bool(const TPhoneUser &user, int year, int month)>;
void SetMonthlyJobSink(MonthlyJobSink sink);

// Adds the AccountUser column to the call tables of older databases.
void AddAccountUserColumns();

// One rate-area table with its longest-prefix index.
class TAreaTable {
public:
    void assign(std::vector<TArea> rows);  // sorts by AreaCode (code-unit order), equal codes by id
    int count() const { return int(m_rows.size()); }
    const TArea &at(int i) const { return m_rows[size_t(i)]; }
    // The area whose non-empty code is the longest prefix of number (the last of equal codes).
    const TArea *match(QStringView number) const;

private:
    // A code of up to 17 decimal digits as one number with its length (leading zeros kept).
    static bool digitKey(QStringView code, quint64 &key);

    std::vector<TArea> m_rows;
    TKeyIndex m_lastByDigits;              // codes of digits only, by digitKey
    QHash<QStringView, int> m_lastByCode;  // the other codes
    std::vector<qsizetype> m_lengths;      // distinct code lengths, longest first
    qsizetype m_digitLimit = 0;            // leading digits of a number worth reading
    quint64 m_firstUnits = 0;              // bit (u & 63) for the first unit u of each code
};

class THuaDan : public TArea {
public:
    // Loads every table through sql (the building thread's executor). Raises BillingError.
    explicit THuaDan(TvlSqlFunc &sql);
    THuaDan();
    virtual ~THuaDan();
    THuaDan(const THuaDan &) = delete;
    THuaDan &operator=(const THuaDan &) = delete;

    // The extension of the record's calling number into user (unregistered values when none).
    virtual void FindUser(const TvlFetchedHd &record, TPhoneUser &user);
    // Rates record with the extension that m_CurUser holds. Raises BillingError ("计算话费时：...").
    virtual void Rate(const TvlFetchedHd &record);

    // Stores the record last rated: call row and business-hall row in one transaction (with
    // inTransaction's statements when given), then the monthly job and the business-hall print.
    // Raises BillingError; nothing is kept then.
    void SaveHuaDan(TvlSqlFunc &sql, const std::function<void(TvlSqlFunc &)> &inTransaction = {});
    void SaveHuaDan();

    // Clock of the receipt's print time (default: the connection module's server time).
    void SetPrintClock(std::function<VlDateTime()> clock) { m_printClock = std::move(clock); }

    // The business-hall texts of the record last rated.
    QString YytRecordLine(int serial) const;
    QStringList YytReceiptLines(int serial, const QString &userName, const QString &operatorName,
                                const VlDateTime &printTime) const;

    // Loaded tables (read-only).
    const TAreaTable &GjAreas() const { return m_GjAreas; }
    const TAreaTable &GnAreas() const { return m_GnAreas; }
    const TAreaTable &TeShuAreas() const { return m_TeShuAreas; }
    const TAreaTable &IpAreas() const { return m_IpAreas; }
    const std::vector<TArea> &DefAreas() const { return m_DefAreaArray; }
    const std::vector<TFeiLvDaiMa> &DaiMaArray() const { return m_DaiMaArray; }
    const std::vector<TSjdYouHui> &SjdArray() const { return m_SjdArray; }
    const std::vector<TRiQiYouHui> &RiQiArray() const { return m_RiQiArray; }
    const std::vector<TXinQiYouHui> &XinQiArray() const { return m_XinQiArray; }
    const std::vector<TPhoneUser> &JxUsers() const { return m_JxUserList; }
    const std::vector<TPhoneAccount> &AccountItems() const { return m_AccountItems; }
    const QStringList &GjIdList() const { return m_GjIdList; }
    const QStringList &GnIdList() const { return m_GnIdList; }

    // The record being rated and the results.
    QString m_CallerNum;
    QString m_CalledNum;
    QString m_TrunkNum;
    QString m_Account;
    QString m_AccountUser;
    bool m_bAccount = false;
    VlDateTime m_StartDateTime;
    VlDateTime m_EndDateTime;
    qint64 m_Duration = 0;
    QString m_DurationText;
    double m_Coefficient = 1.0;
    QString m_CoefficientText;
    qint64 m_FirstUnits = 0;
    qint64 m_NextUnits = 0;
    int m_CallKind = 4;
    double m_CallMoney = 0.0;
    double m_CallMoney2 = 0.0;
    TPhoneUser m_CurUser;  // read-only outside rating

protected:
    // Copies extension `index` into m_CurUser unless it already holds that one (the copy is costly).
    void UseListedUser(int index);
    int m_curUserIndex = -1;  // entry of m_JxUserList that m_CurUser holds; -1: none
    enum CallClass { International, Domestic, Other };
    CallClass ClassifyCall(QStringView number) const;
    void LookupArea();
    bool MatchAreaPrefix(const TAreaTable &table, bool localNetwork);
    void UseDefaultArea(int position);
    void LookupRateCode(const QString &code);
    void ComputeDiscount();
    double ComputeCharge(const QString &code);
    void ComputeCallMoney();
    // The kind LookupArea would give number, without touching the members.
    int ClassifyKind(QStringView number) const;
    void SetUnregistered(TPhoneUser &user, const QString &phoneNum, bool account) const;

    std::vector<TPhoneUser> m_JxUserList;
    std::map<std::tuple<int, int, int>, int> m_UserByLine;

private:
    void load(TvlSqlFunc &sql);
    int InsertYinYeTingHD(TvlSqlFunc &sql, int *serialTried);
    void InsertHuaDan(TvlSqlFunc &sql, const QString &table);
    void PrintYytRecordLine(int serial);
    void PrintYytReceipt(int serial, const QString &userName);
    void reportPrintFailure(const QString &reason) const;
    static void ReportYytPrintFailure(const QString &callerNum, const QString &reason);
    void queuePrint(std::unique_ptr<RawPrinterJob> job) const;

    TAreaTable m_GjAreas;
    TAreaTable m_GnAreas;
    TAreaTable m_TeShuAreas;
    TAreaTable m_IpAreas;
    std::vector<TArea> m_DefAreaArray;
    std::vector<TFeiLvDaiMa> m_DaiMaArray;
    QHash<QStringView, int> m_DaiMaByCode;
    std::vector<TSjdYouHui> m_SjdArray;
    std::vector<TRiQiYouHui> m_RiQiArray;
    std::vector<TXinQiYouHui> m_XinQiArray;
    TKeyIndex m_UserByPhone;  // by TKeyIndex::textKey, the first of equal numbers
    std::vector<TPhoneAccount> m_AccountItems;
    QHash<QString, int> m_AccountByFolded;
    QStringList m_GjIdList;
    QStringList m_GnIdList;
    std::function<VlDateTime()> m_printClock;
    // Coefficient texts of the rows of m_SjdArray, m_RiQiArray and m_XinQiArray in turn, then "100%".
    std::vector<QString> m_discountTexts;

    // A discount table as rating tests it: per row the fields tested, rows that can never apply
    // left out; the scan is skipped when no row has the record's day or time.
    struct DiscountTests {
        struct Row {
            qint64 fromMs = 0;  // the time span, milliseconds of the day
            qint64 toMs = 0;
            quint64 head = 0;  // the code's first four units, and the mask of those it has
            quint64 headMask = 0;
            const QChar *code = nullptr;  // the row's AreaCode
            qsizetype codeSize = 0;
            int when = 0;  // month * 32 + day, the weekday, or 0
            bool zero = false;  // the code "0"
            int text = 0;  // entry of m_discountTexts
            double coefficient = 1.0;
        };
        std::vector<Row> rows;
        qint64 fromMs = 0;  // the span of all rows
        qint64 toMs = -1;
        quint64 whenMask[7] = {};  // the rows' `when` values

        void add(const TSjdYouHui &row, int when, int text);
        bool covers(qint64 msOfDay) const { return fromMs <= msOfDay && msOfDay <= toMs; }
        bool mayApply(int when, qint64 msOfDay) const
        {
            return covers(msOfDay) && (whenMask[when / 64] >> (when % 64) & 1);
        }
        // The last row that applies, null when none.
        const Row *find(int when, qint64 msOfDay, QStringView called, quint64 calledHead, bool international) const;
    };
    DiscountTests m_sjdTests;
    DiscountTests m_riqiTests;
    DiscountTests m_xinqiTests;
    // month * 32 + day of a day number, from the list of the days of its year.
    int MonthDayOf(qint64 days)
    {
        const qint64 i = days - m_calendarFirstDay;
        if (i >= 0 && i < qint64(m_calendarMonthDays.size()))
            return m_calendarMonthDays[size_t(i)];
        return ListCalendarYear(days);
    }
    int ListCalendarYear(qint64 days);  // lists the days of the year of days, returns MonthDayOf
    // month * 32 + day of each day of one year, from its first day's number on.
    qint64 m_calendarFirstDay = 0;
    std::vector<quint16> m_calendarMonthDays;
    TKeyIndex m_DaiMaByBuffer;  // entry of m_DaiMaByCode by the address of a code's text
    int FindDaiMa(const QString &code) const;
    int FindUserIndex(QStringView phone) const;
};

// Rates records of the exchange's record stream: the extension is found by the calling number.
class TPBXHuaDan : public THuaDan {
public:
    using THuaDan::THuaDan;
    void Rate(const TvlFetchedHd &record) override;
};

// Rates records of the direct-dial boxes: the extension is found by its line address.
class TQUONHuaDan : public THuaDan {
public:
    using THuaDan::THuaDan;
    void FindUser(const TvlFetchedHd &record, TPhoneUser &user) override;
    void Rate(const TvlFetchedHd &record) override;
    virtual void FindUserByLine(int jxhao, int kahao, int lnum);
};

} // namespace wdorn
