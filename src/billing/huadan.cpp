/*
 * Turns fetched call records into priced call rows, stores them and prints business-hall receipts.
 * A THuaDan loads the rate, discount, extension and account tables once, sorts them and builds
 * indexes into them. Its subclasses pick the extension, then the base Rate classifies the called
 * number, finds area, discount and charge in that order, and leaves the results in member fields.
 * SaveHuaDan stores exactly those fields, so it must follow the Rate of the same call and precede
 * the next one. The indexes hold row numbers and text pointers, so the loaded arrays must stay
 * unchanged after loading.
 */
#include "billing/huadan.h"

#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/pbxtables.h"
#include "formats/reusetext.h"
#include "platform/rawprinter.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>

namespace wdorn {

// The index is the call kind that LookupArea, ClassifyKind and Rate put in m_CallKind, so a
// reordered name would file calls in the wrong table. A kind outside 0..7 goes to "pthd", the same
// table as kind 4.
QString CallTableName(int kind)
{
    static const char *const names[] = {"gjhd", "gnhd", "teshuhuadan", "IPhd", "pthd", "nxhd", "Cominghd", "Wakehd"};
    return QString::fromLatin1(kind >= 0 && kind < 8 ? names[kind] : "pthd");
}

// Works on the printed digits, so binary error does not decide a half. For example 1.005 is held
// slightly below its decimal value, prints as "1.005000", and at two places the digit after "1.00"
// is 5, giving "1.01".
QString RoundDecimalText(double value, int places)
{
    // Snap to six decimals (the shortest exact decimal of the double, rounded there), then round
    // the decimal digits themselves.
    // Six decimals are read, so at most five places are rounded; no digits exist for NaN or
    // infinity, which count as 0.
    places = std::clamp(places, 0, 5);
    if (!std::isfinite(value))
        value = 0.0;
    QString s = QString::number(value, 'f', 6);
    bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        s.remove(0, 1);
    // The 'f' format with six decimals prints a point in each finite number, so dot is valid and
    // also equals the count of integer digits.
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString digits = s.left(dot) + s.mid(dot + 1);  // integer digits followed by six fraction digits
    const qsizetype intLen = dot;
    const qsizetype keep = intLen + places;
    // keep is at most intLen + 5 while digits holds intLen + 6 characters, so the deciding digit
    // exists. This is why places is clamped to 5.
    const bool roundUp = digits.at(keep).unicode() >= '5';
    digits.truncate(keep);
    // Adds one to the last kept digit and carries to the left: a 9 becomes 0 and the loop goes on,
    // another digit takes the one and ends it.
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits.at(i) == QLatin1Char('9')) {
                digits[i] = QLatin1Char('0');
            } else {
                digits[i] = QChar(digits.at(i).unicode() + 1);
                break;
            }
        }
        // The carry ran through a row of nines. 9.996 at two places keeps "999", which becomes
        // "000" and then "1000"; the integer part is measured anew below, so the result is
        // "10.00".
        if (i < 0)
            digits.prepend(QLatin1Char('1'));
    }
    const qsizetype newIntLen = digits.size() - places;
    QString out = digits.left(newIntLen);
    if (places > 0)
        out += QLatin1Char('.') + digits.mid(newIntLen);
    // Keeps a minus sign off a value that rounded to nothing: -0.004 at two places gives "0.00".
    bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    if (negative && !zero)
        out.prepend(QLatin1Char('-'));
    return out;
}

double RoundMoney(double value, int places)
{
    return RoundDecimalText(value, places).toDouble();
}

// A time of exactly midnight is left out, so a call that starts at 00:00:00 shows its date alone.
QString DateTimeDisplayText(const VlDateTime &dt)
{
    const QTime t = dt.time();
    if (t == QTime(0, 0))
        return dt.toString(QStringLiteral("yyyy-MM-dd"));
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The day ri closes a month: a call on or after it counts for the following month. With ri 25, a
// call on 24 December stays in December, and one on 25 December goes to month 1 of the next year.
void MonthlyJobMonth(const VlDateTime &start, int ri, int &year, int &month)
{
    year = start.year();
    month = start.month();
    if (start.day() >= ri) {
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

namespace {
// Guards g_monthlySink. SaveHuaDan copies the sink under this lock and calls the copy after
// releasing it, so a sink may itself replace the sink without a deadlock.
QMutex g_sinkLock;
MonthlyJobSink g_monthlySink;
} // namespace

void SetMonthlyJobSink(MonthlyJobSink sink)
{
    QMutexLocker lock(&g_sinkLock);
    g_monthlySink = std::move(sink);
}

// InsertHuaDan names AccountUser in its column list for whichever call table it writes, so the
// column has to exist before calls are stored. Throws when the connection module has not been
// created.
void AddAccountUserColumns()
{
    if (!dmConnect)
        throw BillingError(QStringLiteral("AddAccountUserColumns: 数据库连接模块没有创建。"));
    for (const char *t : {"gjhd", "gnhd", "iphd", "teshuhuadan", "pthd", "Cominghd", "Wakehd", "nxhd", "hdChaXun"})
        dmConnect->AddFieldIfMissing(QString::fromLatin1(t), QStringLiteral("AccountUser"), QStringLiteral(" varchar(100)  "));
}

// ---- area table --------------------------------------------------------------------------------------

template <class T, class M>
static void sortByCodeThenId(std::vector<T> &rows, QString M::*code)
{
    // Orders by code units and then id, whatever collation the database used for its own ORDER BY.
    // The rules "first wins" and "last wins" of the indexes rest on this: among equal codes the
    // first is the lowest id, the last the highest.
    std::stable_sort(rows.begin(), rows.end(), [code](const T &a, const T &b) {
        const int c = QString::compare(a.*code, b.*code, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
}

// Packs a code of 1 to 17 digits and its length into one integer, so leading zeros still count:
// "10" gives 10 * 32 + 2 = 322 and "010" gives 10 * 32 + 3 = 323. The length fits below 32, and 17
// digits times 32 stay within 64 bits, while 18 digits could overflow. Other codes return false
// and are indexed by their text.
bool TAreaTable::digitKey(QStringView code, quint64 &key)
{
    if (code.isEmpty() || code.size() > 17)
        return false;
    quint64 value = 0;
    for (QChar c : code) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    key = value * 32 + quint64(code.size());
    return true;
}

// Takes over the rows, sorts them and rebuilds the indexes that match() uses. Among rows with the
// same code the last one, with the highest id, is found. Rows with an empty code are kept but
// can't be matched.
void TAreaTable::assign(std::vector<TArea> rows)
{
    m_rows = std::move(rows);
    sortByCodeThenId(m_rows, &TArea::AreaCode);
    m_lastByDigits.reset(count());
    m_lastByCode.clear();
    m_lengths.clear();
    m_firstUnits = 0;
    for (int i = 0; i < count(); ++i) {
        const QString &code = m_rows[size_t(i)].AreaCode;
        if (code.isEmpty())
            continue;
        // Marks the low six bits of the code's first character in a 64-bit mask. A clear bit
        // proves that no code starts so; a set bit proves nothing, since '0' (48) and 'p' (112)
        // share bit 48, and the lookup decides.
        m_firstUnits |= quint64(1) << (code.front().unicode() & 63);
        quint64 key = 0;
        // Codes of digits go to the integer index and the rest to the text index. The text index
        // is keyed by views into m_rows, so those strings must not change or move their buffers
        // while the index is in use.
        if (digitKey(code, key))
            m_lastByDigits.set(key, i, false);
        else
            m_lastByCode.insert(QStringView(code), i);
        if (std::find(m_lengths.begin(), m_lengths.end(), code.size()) == m_lengths.end())
            m_lengths.push_back(code.size());
    }
    // Longest first, so the first hit in match() is the longest matching code.
    std::sort(m_lengths.begin(), m_lengths.end(), std::greater<>());
    // match() sizes its prefix array for lengths 0 to 17, and digitKey accepts no longer code, so
    // this limit must not exceed 17.
    m_digitLimit = m_lengths.empty() ? 0 : std::min<qsizetype>(m_lengths.front(), 17);
}

// Finds the row whose code is the longest prefix of number, or null. With codes "0" and "010", the
// number "01012345" is tried at length 3 first: its prefix value is 10, the key 10 * 32 + 3 = 323,
// and the row of "010" is returned. The pointer refers into m_rows and lasts until the next
// assign().
const TArea *TAreaTable::match(QStringView number) const
{
    // A number whose first unit starts no code matches none (local numbers and the IP prefixes).
    if (number.isEmpty() || !(m_firstUnits >> (number.front().unicode() & 63) & 1))
        return nullptr;
    // Values of the number's leading digits, by prefix length (up to the longest code).
    quint64 prefixValue[18];
    const qsizetype limit = std::min(number.size(), m_digitLimit);
    qsizetype digits = 0;
    quint64 value = 0;
    prefixValue[0] = 0;
    while (digits < limit && number[digits].unicode() >= u'0' && number[digits].unicode() <= u'9') {
        value = value * 10 + (number[digits].unicode() - u'0');
        prefixValue[++digits] = value;
    }
    for (qsizetype len : m_lengths) {
        if (len > number.size())
            continue;
        if (len <= digits) {
            // A prefix of digits matches only a code of digits.
            const int row = m_lastByDigits.find(prefixValue[len] * 32 + quint64(len));
            if (row >= 0)
                return &m_rows[size_t(row)];
            continue;
        }
        // Reached when the prefix holds a character that is not a digit, or is longer than 17.
        // Codes of both sorts are in the text index, because digitKey refused them.
        if (m_lastByCode.isEmpty())
            continue;
        auto it = m_lastByCode.constFind(number.left(len));
        if (it != m_lastByCode.cend())
            return &m_rows[size_t(it.value())];
    }
    return nullptr;
}

// ---- loading --------------------------------------------------------------------------------------------

template <class T>
static void readRow(T &row, const QSqlRecord &r)
{
    row.LoadFromDataSet(r);
}

// Extension rows are read through a differently named method. Overload resolution prefers this
// plain function to the template, so loadRows can serve them too; it has to be declared before
// loadRows.
static void readRow(TPhoneUser &row, const QSqlRecord &r)
{
    row.ReadFromDataSet(r);
}

// Reads a whole result into rows of type T. A failure part way drops the rows read so far and
// throws a BillingError with the caller's prefix, the statement and the cause.
template <class T>
static std::vector<T> loadRows(TvlSqlFunc &sql, const QString &text, const QString &prefix)
{
    std::vector<T> rows;
    try {
        QSqlQuery q = sql.OpenQuery(text);
        while (q.next()) {
            T row;
            readRow(row, q.record());
            rows.push_back(std::move(row));
        }
    } catch (const std::exception &e) {
        throw BillingError(prefix + text + QStringLiteral(" \n") + ExceptionMessage(e));
    }
    return rows;
}

// The connection module is asked only when sql is the global SqlFunc, since another sql object may
// use another database. Otherwise a select that returns no rows is tried, and a failure of
// whatever kind counts as "no table".
static bool tableExists(TvlSqlFunc &sql, const QString &table)
{
    if (dmConnect && &sql == SqlFunc.get())
        return dmConnect->TableExists(table);
    try {
        sql.OpenQuery(QStringLiteral(" select * from %1 where 1=0 ").arg(table));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Loads the dialling prefixes that ClassifyCall tests. A missing table gives an empty list, which
// makes ClassifyCall use its built-in prefix; a table that exists but can't be read throws. Ids
// are trimmed and blank ones dropped.
static QStringList loadIdList(TvlSqlFunc &sql, const QString &table, const QString &prefix)
{
    QStringList list;
    if (!tableExists(sql, table))
        return list;
    const QString text = QStringLiteral(" select * from %1 order By strId Asc ").arg(table);
    try {
        QSqlQuery q = sql.OpenQuery(text);
        QStringList rows;
        while (q.next()) {
            const QString id = q.value(QStringLiteral("strId")).toString().trimmed();
            if (!id.isEmpty())
                rows.append(id);
        }
        std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) { return QString::compare(a, b) < 0; });
        list = rows;
    } catch (const std::exception &e) {
        throw BillingError(prefix + text + QStringLiteral(" \n") + ExceptionMessage(e));
    }
    return list;
}

THuaDan::THuaDan(TvlSqlFunc &sql)
{
    load(sql);
}

// Loads through the global SqlFunc, which must exist before such an object is made.
THuaDan::THuaDan()
{
    load(*SqlFunc);
}

THuaDan::~THuaDan() = default;

// Takes a snapshot of the tables; later changes in the database are not seen by this object. A
// failed query throws a BillingError out of the constructor. The order of steps matters: rows are
// sorted and their texts shared before indexes are built on them.
void THuaDan::load(TvlSqlFunc &sql)
{
    // Equal texts of the rows share one buffer, so rating copies the few rate codes and the
    // extensions' common texts without touching reference counts.
    QSet<QString> pool;
    auto share = [&pool](QString &text) {
        // insert() on a text already in the pool returns the pooled element, so the assignment
        // makes this row use the same buffer as the earlier ones.
        if (!text.isEmpty())  // null and empty texts stay as read
            text = *pool.insert(text);
    };
    const QString areaPrefix = QStringLiteral(" InitArea :");
    auto areas = [&](const QString &text) {
        std::vector<TArea> rows = loadRows<TArea>(sql, text, areaPrefix);
        for (TArea &a : rows) {
            share(a.strDaiMa);
            share(a.strDaiMa2);
        }
        return rows;
    };
    m_GjAreas.assign(areas(QStringLiteral(" select * from gjFeiLv order By AreaCode Asc ")));
    m_GnAreas.assign(areas(QStringLiteral(" select * from gnFeiLv order By AreaCode Asc ")));
    m_TeShuAreas.assign(areas(QStringLiteral(" select * from teshuFeiLv order By AreaCode Asc ")));
    m_IpAreas.assign(areas(QStringLiteral(" select * from IpFeiLv order By AreaCode Asc ")));
    // These rows are sorted by id, not by code, because UseDefaultArea picks them by position: 0
    // for international, 1 for domestic, 2 for the remaining calls.
    m_DefAreaArray = areas(QStringLiteral(" select * from mrFeiLv order By id Asc "));
    std::stable_sort(m_DefAreaArray.begin(), m_DefAreaArray.end(), [](const TArea &a, const TArea &b) { return a.id < b.id; });

    m_DaiMaArray = loadRows<TFeiLvDaiMa>(sql, QStringLiteral(" select * from FeiLvDaiMa order By strDaiMa Asc "),
                                         QStringLiteral(" InitFeiLvDaiMa :"));
    sortByCodeThenId(m_DaiMaArray, &TFeiLvDaiMa::strDaiMa);
    // Must come before the two indexes below. Sharing can swap a row's buffer, and one index keeps
    // views of the texts while the other keeps their addresses.
    for (TFeiLvDaiMa &d : m_DaiMaArray)
        share(d.strDaiMa);
    for (int i = int(m_DaiMaArray.size()) - 1; i >= 0; --i)
        m_DaiMaByCode.insert(QStringView(m_DaiMaArray[size_t(i)].strDaiMa), i);  // the first wins
    // The areas' codes share these texts: most lookups end at the address.
    m_DaiMaByBuffer.reset(qsizetype(m_DaiMaArray.size()));
    // Indexes the rate codes by buffer address. Rows with equal codes share a buffer through the
    // pool, and the first of them is entered for that address, so both indexes give the same row.
    for (const TFeiLvDaiMa &d : m_DaiMaArray) {
        if (d.strDaiMa.isEmpty())
            continue;
        const int first = m_DaiMaByCode.value(QStringView(d.strDaiMa));
        m_DaiMaByBuffer.set(quint64(quintptr(d.strDaiMa.constData())), first, true,
                            [&](int row) { return m_DaiMaArray[size_t(row)].strDaiMa.size() == d.strDaiMa.size(); });
    }

    m_SjdArray = loadRows<TSjdYouHui>(sql, QStringLiteral(" select * from SjdYouHui order By AreaCode Asc "),
                                      QStringLiteral(" InitFSjdArray :"));
    sortByCodeThenId(m_SjdArray, &TSjdYouHui::AreaCode);
    m_RiQiArray = loadRows<TRiQiYouHui>(sql, QStringLiteral(" select * from RiQiYouHui order By AreaCode Asc "),
                                        QStringLiteral(" InitFRiQiArray :"));
    sortByCodeThenId(m_RiQiArray, &TSjdYouHui::AreaCode);
    m_XinQiArray = loadRows<TXinQiYouHui>(sql, QStringLiteral(" select * from XinQiYouHui order By AreaCode Asc "),
                                          QStringLiteral(" InitFXinQiArray :"));
    sortByCodeThenId(m_XinQiArray, &TSjdYouHui::AreaCode);
    // One text per discount row, in the order time of day, date, weekday, and at the very end
    // "100%" for calls without a discount. ComputeDiscount relies on that last place. A
    // coefficient of 0.5 gives "50%".
    m_discountTexts.clear();
    auto addText = [this](double coefficient) {
        m_discountTexts.push_back(RoundDecimalText(coefficient * 100, 0) + QLatin1Char('%'));
    };
    for (const TSjdYouHui &r : m_SjdArray)
        addText(r.XiShu);
    for (const TRiQiYouHui &r : m_RiQiArray)
        addText(r.XiShu);
    for (const TXinQiYouHui &r : m_XinQiArray)
        addText(r.XiShu);
    addText(1.0);
    m_sjdTests = {};
    m_riqiTests = {};
    m_xinqiTests = {};
    // Counts through the three arrays in the order in which the texts were added. It goes up for
    // rows that are left out as well, otherwise later rows would show the percentage of another
    // row.
    int text = 0;
    for (const TSjdYouHui &r : m_SjdArray)
        m_sjdTests.add(r, 0, text++);
    for (const TRiQiYouHui &r : m_RiQiArray) {
        // The calendar gives months 1..12 and days 1..31 only.
        if (r.Yue >= 1 && r.Yue <= 12 && r.Ri >= 1 && r.Ri <= 31)
            m_riqiTests.add(r, r.Yue * 32 + r.Ri, text);
        ++text;
    }
    for (const TXinQiYouHui &r : m_XinQiArray) {
        // Weekdays run from 0 for Sunday to 6, as ComputeDiscount calculates them; a row with
        // another value is not entered.
        if (r.Week >= 0 && r.Week <= 6)
            m_xinqiTests.add(r, r.Week, text);
        ++text;
    }

    // Extensions share one format snapshot; an empty table leaves one default extension.
    m_curUserIndex = -1;
    m_JxUserList = loadRows<TPhoneUser>(sql, QStringLiteral(" select * from JiXiangPeiZhi order By PhoneNum Asc "),
                                        QStringLiteral(" InitJxUserArray :"));
    sortByCodeThenId(m_JxUserList, &TPhoneUser::PhoneNum);
    if (m_JxUserList.empty())
        m_JxUserList.emplace_back();
    for (TPhoneUser &u : m_JxUserList) {
        for (QString *text : {&u.UserName, &u.Dept, &u.AgreeNum, &u.strKTState, &u.strXianXu})
            share(*text);
    }
    m_UserByPhone.reset(qsizetype(m_JxUserList.size()));
    for (int i = 0; i < int(m_JxUserList.size()); ++i) {
        const QString &phone = m_JxUserList[size_t(i)].PhoneNum;
        m_UserByPhone.set(TKeyIndex::textKey(phone), i, true,
                          [&](int row) { return m_JxUserList[size_t(row)].PhoneNum == phone; });  // the first wins
    }
    // Walks backwards so that an earlier row overwrites a later one: of several extensions on the
    // same line position, the first by phone number and then id is found. TQUONHuaDan uses this
    // index.
    for (int i = int(m_JxUserList.size()) - 1; i >= 0; --i) {
        const TPhoneUser &u = m_JxUserList[size_t(i)];
        m_UserByLine[{u.jxhao, u.kahao, u.lnum}] = i;
    }

    std::vector<TPhoneAccount> accounts;
    std::vector<qint64> accountIds;
    const QString accountSql = QStringLiteral(" select distinct * from Tel_ZhangHao order By Account Asc ");
    try {
        QSqlQuery q = sql.OpenQuery(accountSql);
        while (q.next()) {
            TPhoneAccount a;
            const QSqlRecord r = q.record();
            a.ReadFromDataSet(r);
            // An account without a number or without a user name is skipped, so a call on it is
            // shown as an account whose user is not set.
            if (a.Account.isEmpty() || a.AccountUser.isEmpty())
                continue;
            accounts.push_back(a);
            // Without an id column each row gets 0, and the stable sort then leaves equal accounts
            // in the order of the query.
            accountIds.push_back(r.indexOf(QStringLiteral("id")) >= 0 ? r.value(QStringLiteral("id")).toLongLong() : 0);
        }
    } catch (const std::exception &e) {
        throw BillingError(QStringLiteral(" InitAccountItems( ) :") + accountSql + QStringLiteral(" \n") + ExceptionMessage(e));
    }
    // Sorts row numbers instead of rows, because the ids lie in a separate vector that has to stay
    // in step with accounts.
    std::vector<size_t> order(accounts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = QString::compare(accounts[a].Account, accounts[b].Account);
        return c != 0 ? c < 0 : accountIds[a] < accountIds[b];
    });
    for (size_t i : order)
        m_AccountItems.push_back(accounts[i]);
    // Accounts are found without regard to case. Going backwards lets the first row win: "AB1"
    // sorts before "ab1", both fold to the same key, and "AB1" is kept.
    for (int i = int(m_AccountItems.size()) - 1; i >= 0; --i)
        m_AccountByFolded.insert(m_AccountItems[size_t(i)].Account.toCaseFolded(), i);

    m_GjIdList = loadIdList(sql, QStringLiteral("GjIdList"), QStringLiteral(" InitGjIdList( ) :"));
    m_GnIdList = loadIdList(sql, QStringLiteral("GnIdList"), QStringLiteral(" InitGnIdList( ) :"));
}

// ---- rating ----------------------------------------------------------------------------------------------

// Whether n code units at a and b are equal: the short texts of rating without a call.
static bool sameUnits(const QChar *a, const QChar *b, qsizetype n)
{
    // Compares four 16-bit characters at a time as one 64-bit word. memcpy is used because the
    // texts need not be aligned for such a read. Both pointers must have n characters behind them.
    for (; n >= 4; n -= 4, a += 4, b += 4) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        if (x != y)
            return false;
    }
    for (; n > 0; --n) {
        if (*a++ != *b++)
            return false;
    }
    return true;
}

// text.startsWith(prefix), inline: rating tests several prefixes per record.
static bool hasPrefix(QStringView text, QStringView prefix)
{
    // An empty prefix matches every text, which is why ClassifyCall leaves out empty list entries.
    return prefix.size() <= text.size() && sameUnits(text.data(), prefix.data(), prefix.size());
}

// The first four code units of text (zeros past its end).
static quint64 headOf(QStringView text)
{
    // Puts the first character in the lowest 16 bits: "01" gives 0x00310030. The copy for longer
    // texts yields the same layout on a little-endian machine, and the masks built in
    // DiscountTests::add depend on it.
    quint64 head = 0;
    if (text.size() >= 4) {
        std::memcpy(&head, text.data(), sizeof head);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i)
            head |= quint64(text[i].unicode()) << (16 * i);
    }
    return head;
}

// Prepares one discount row for find(). Rows must be added in the sorted order of their table,
// since find() prefers later ones. The span from fromMs to toMs and the bits of whenMask cover the
// rows entered so far, so whole tables can be ruled out before a search.
void THuaDan::DiscountTests::add(const TSjdYouHui &row, int when, int text)
{
    // Rows that no record can meet: an empty code, a span that ends before it starts.
    if (row.AreaCode.isEmpty() || row.secQSSJ > row.secZZSJ)
        return;
    Row r;
    r.fromMs = row.secQSSJ * 1000;
    r.toMs = row.secZZSJ * 1000;
    // Only the pointer is kept, so the row must stay in its array with its text unchanged while
    // the tests are in use.
    r.code = row.AreaCode.constData();
    r.codeSize = row.AreaCode.size();
    r.head = headOf(row.AreaCode);
    // Selects as many characters of the head as the code has, up to four. For a code of two
    // characters it is 2^32 - 1, so the third and fourth characters of the called number are
    // ignored.
    r.headMask = r.codeSize >= 4 ? ~quint64(0) : (quint64(1) << (16 * r.codeSize)) - 1;
    r.when = when;
    r.zero = row.AreaCode == QLatin1String("0");
    r.text = text;
    r.coefficient = row.XiShu;
    if (rows.empty()) {
        fromMs = r.fromMs;
        toMs = r.toMs;
    } else {
        fromMs = std::min(fromMs, r.fromMs);
        toMs = std::max(toMs, r.toMs);
    }
    whenMask[when / 64] |= quint64(1) << (when % 64);
    rows.push_back(r);
}

// Searches from the end, so the last fitting row wins. The codes that fit are all prefixes of the
// same number, and a shorter prefix sorts before a longer one, so this is the row with the longest
// fitting code and, among equal codes, the highest id. Null when no row fits.
const THuaDan::DiscountTests::Row *THuaDan::DiscountTests::find(int when, qint64 msOfDay, QStringView called,
                                                                quint64 calledHead, bool international) const
{
    for (auto i = rows.size(); i-- > 0;) {
        const Row &r = rows[i];
        // The cheap head test comes first and rejects most rows without touching their text;
        // characters after the fourth are compared last. The code "0" is refused for numbers
        // starting with "00", which it would otherwise match as a prefix.
        if ((calledHead & r.headMask) == r.head && r.when == when && r.fromMs <= msOfDay && msOfDay <= r.toMs
            && r.codeSize <= called.size() && !(international && r.zero)
            && (r.codeSize <= 4
                || sameUnits(called.data() + 4, r.code + 4, r.codeSize - 4)))
            return &r;
    }
    return nullptr;
}

// Lists month * 32 + day for each day of the year that contains the given day number, and returns
// the entry of that day. Entry i belongs to day m_calendarFirstDay + i. isValidDate ends each
// month, so 29 February (2 * 32 + 29 = 93) appears in leap years only.
int THuaDan::ListCalendarYear(qint64 days)
{
    // Records come in time order: the days of the record's year are listed once.
    int year = 0;
    int month = 0;
    int day = 0;
    VlDateTime::dateOfDayNumber(days, year, month, day);
    m_calendarFirstDay = VlDateTime::dayNumberOf(year, 1, 1);
    m_calendarMonthDays.clear();
    for (int m = 1; m <= 12; ++m) {
        for (int d = 1; VlDateTime::isValidDate(year, m, d); ++d)
            m_calendarMonthDays.push_back(quint16(m * 32 + d));
    }
    return month * 32 + day;
}

// The key narrows the search and the text comparison decides, so two numbers with the same key are
// still told apart. A negative result means the number is not registered.
int THuaDan::FindUserIndex(QStringView phone) const
{
    return m_UserByPhone.find(TKeyIndex::textKey(phone), [&](int row) {
        const QString &p = m_JxUserList[size_t(row)].PhoneNum;
        return p.size() == phone.size() && sameUnits(p.constData(), phone.data(), p.size());
    });
}

// Tries the buffer address first: m_DaiMaArray keeps its buffers alive, so the same address and
// length mean the same text. A code held in another buffer, or an empty one, is looked up by its
// text. Returns -1 when the code has no row.
int THuaDan::FindDaiMa(const QString &code) const
{
    if (!code.isEmpty()) {
        const int row = m_DaiMaByBuffer.find(quint64(quintptr(code.constData())), [&](int r) {
            return m_DaiMaArray[size_t(r)].strDaiMa.size() == code.size();
        });
        if (row >= 0)
            return row;
    }
    auto it = m_DaiMaByCode.constFind(QStringView(code));
    return it != m_DaiMaByCode.cend() ? it.value() : -1;
}

// Fills in an extension that is not in the table. Account calls get empty names instead of the
// "not registered" texts. The flags set here decide what follows: surcharges and the minimum
// duration apply, and SaveHuaDan makes no business-hall row and starts no monthly job. Fields not
// named here keep their former values.
void THuaDan::SetUnregistered(TPhoneUser &user, const QString &phoneNum, bool account) const
{
    user.PhoneNum = phoneNum;
    user.UserName = account ? QString() : QStringLiteral("用户未登记");
    user.Dept = account ? QString() : QStringLiteral("部门未登记");
    user.AgreeNum.clear();
    user.jfStyle = 0;
    user.BeAddFee = true;
    user.bContinueDial = true;
    user.bYingYeTing = false;
    user.yytPrintStyle = 0;
    user.BLockPhone = false;
    user.BFreeDisturb = false;
    user.WakeTime = VlDateTime();
    user.Rule.BYaJinControl = false;
    user.Rule.BLeftBuZhuToZero = true;
    user.Rule.BGuoLvJuXiang = false;
    user.Rule.BShiHua = true;
    user.Rule.BAutoYueTongJi = false;
}

void THuaDan::FindUser(const TvlFetchedHd &record, TPhoneUser &user)
{
    const int index = FindUserIndex(QStringView(record.CallerNum));
    if (&user == &m_CurUser) {
        if (index >= 0)
            return UseListedUser(index);
        // m_CurUser is about to be overwritten. With the old index left in place, the next call of
        // that extension would count as already loaded and keep the "not registered" data.
        m_curUserIndex = -1;
    }
    if (index >= 0)
        user.Assign(m_JxUserList[size_t(index)]);
    else
        SetUnregistered(user, record.CallerNum, record.BAccount);
}

// Skips the copy when the same extension calls again. This holds only as long as code that changes
// m_CurUser in another way also resets m_curUserIndex to -1.
void THuaDan::UseListedUser(int index)
{
    if (index == m_curUserIndex)
        return;
    m_CurUser.Assign(m_JxUserList[size_t(index)]);
    m_curUserIndex = index;
}

// International is tested first, because "00" also starts with the domestic "0": "0086..." is
// International, "010..." Domestic. A filled list replaces its built-in prefix rather than adding
// to it.
THuaDan::CallClass THuaDan::ClassifyCall(QStringView number) const
{
    auto anyPrefix = [number](const QStringList &list) {
        for (auto i = list.size() - 1; i >= 0; --i)
            if (!list.at(i).isEmpty() && hasPrefix(number, list.at(i)))
                return true;
        return false;
    };
    if (m_GjIdList.isEmpty() ? hasPrefix(number, u"00") : anyPrefix(m_GjIdList))
        return International;
    if (m_GnIdList.isEmpty() ? hasPrefix(number, u"0") : anyPrefix(m_GnIdList))
        return Domestic;
    return Other;
}

// Gives the kind LookupArea would set, without changing area, rate code or called number. Rate
// uses it for calls that are not charged. The IP table is asked before the special numbers, as in
// LookupArea; the two must stay in step.
int THuaDan::ClassifyKind(QStringView number) const
{
    switch (ClassifyCall(number)) {
    case International:
        return 0;
    case Domestic:
        return 1;
    default:
        if (m_IpAreas.match(number))
            return 3;
        return m_TeShuAreas.match(number) ? 2 : 4;
    }
}

static void copyArea(TArea &to, const TArea &from)
{
    // Calls to the area of the call before (the default local area most often) leave its texts
    // alone; the tables' few rate codes share their texts.
    AssignShared(to.AreaCode, from.AreaCode);
    AssignShared(to.AreaName, from.AreaName);
    AssignShared(to.strDaiMa, from.strDaiMa);
    AssignShared(to.strDaiMa2, from.strDaiMa2);
    to.Delay = from.Delay;
}

// Copies the matched area into this object, or returns false and changes nothing.
bool THuaDan::MatchAreaPrefix(const TAreaTable &table, bool localNetwork)
{
    const TArea *a = table.match(QStringView(m_CalledNum));
    if (!a)
        return false;
    copyArea(*this, *a);
    // For a special number with this rate code, the called number is replaced by the matched code:
    // with the code "123", the number "12345" becomes "123". The discount search and the stored
    // row then use the short form, so this has to run before ComputeDiscount.
    if (localNetwork && strDaiMa.compare(QLatin1String("zhtm"), Qt::CaseInsensitive) == 0)
        m_CalledNum = a->AreaCode;
    return true;
}

// Without a row at this position the fields are cleared, so no area of the call before remains.
// Unless the rate table has a row for the empty code, LookupRateCode then uses its built-in rates.
void THuaDan::UseDefaultArea(int position)
{
    if (int(m_DefAreaArray.size()) > position) {
        copyArea(*this, m_DefAreaArray[size_t(position)]);
    } else {
        AreaCode.clear();
        AreaName.clear();
        strDaiMa.clear();
        strDaiMa2.clear();
        Delay = 0;
    }
}

// Sets the area fields and m_CallKind together. The kind is needed later by LookupRateCode for its
// built-in rates, by ComputeCallMoney for the second code of kind 3, and by SaveHuaDan for the
// table.
void THuaDan::LookupArea()
{
    switch (ClassifyCall(QStringView(m_CalledNum))) {
    case International:
        m_CallKind = 0;
        if (!MatchAreaPrefix(m_GjAreas, false))
            UseDefaultArea(0);
        break;
    case Domestic:
        m_CallKind = 1;
        if (!MatchAreaPrefix(m_GnAreas, false))
            UseDefaultArea(1);
        break;
    case Other:
        if (MatchAreaPrefix(m_IpAreas, false)) {
            m_CallKind = 3;
        } else {
            m_CallKind = 2;
            if (!MatchAreaPrefix(m_TeShuAreas, true)) {
                m_CallKind = 4;
                UseDefaultArea(2);
            }
        }
        break;
    }
}

// Loads the rates of a code into this object, overwriting those of the code before. m_CallKind
// must be set already, since it selects the built-in rates when the code has no row.
void THuaDan::LookupRateCode(const QString &code)
{
    const int row = FindDaiMa(code);
    if (row >= 0) {
        const TFeiLvDaiMa &d = m_DaiMaArray[size_t(row)];
        // For the second code of an IP call this replaces the first one, so strDaiMa afterwards
        // names the code that was rated last.
        if (&code != &strDaiMa)  // found by its exact text: the first code holds it already
            AssignShared(strDaiMa, d.strDaiMa);
        sdSeconds = d.sdSeconds;
        sdJCMS = d.sdJCMS;
        sdFeiLv = d.sdFeiLv;
        JCMS = d.JCMS;
        FeiLv = d.FeiLv;
        hdFJ = d.hdFJ;
        fwFJ = d.fwFJ;
        qtFJ = d.qtFJ;
        return;
    }
    // Built-in rates for an unknown code. Kinds 0 and 1 have no first period and are charged per 6
    // seconds; the others pay 0.2 for the first 180 seconds and 0.18 for each further minute
    // begun.
    if (m_CallKind == 0 || m_CallKind == 1) {
        sdSeconds = 0;
        sdJCMS = 60;
        sdFeiLv = 0;
        JCMS = 6;
        FeiLv = m_CallKind == 0 ? 0.8 : 0.07;
    } else {
        sdSeconds = 180;
        sdJCMS = 180;
        sdFeiLv = 0.2;
        JCMS = 60;
        FeiLv = 0.18;
    }
    hdFJ = fwFJ = qtFJ = 0;
}

// Finds the discount for the start time and the called number. Tables are asked in the order time
// of day, date, weekday. A row with coefficient 1 does not end the search, but it stays the result
// when no later table has a fitting row.
void THuaDan::ComputeDiscount()
{
    const qint64 days = m_StartDateTime.dayNumber();
    const qint64 msOfDay = m_StartDateTime.msecs() - days * 86400000LL;
    const QStringView called(m_CalledNum);
    const quint64 head = headOf(called);
    // Tests the fixed prefix "00", independent of the list that ClassifyCall uses.
    const bool international = hasPrefix(called, u"00");
    // Each table is tried only while the coefficient is exactly 1; the last row that applies wins.
    const DiscountTests::Row *hit = nullptr;
    auto tryTable = [&](const DiscountTests &tests, int when) {
        if (tests.mayApply(when, msOfDay)) {
            if (const DiscountTests::Row *r = tests.find(when, msOfDay, called, head, international))
                hit = r;
        }
    };
    tryTable(m_sjdTests, 0);
    // covers() is asked first so that the calendar date is worked out only when some date row
    // includes this time of day.
    if ((!hit || hit->coefficient == 1.0) && m_riqiTests.covers(msOfDay))
        tryTable(m_riqiTests, MonthDayOf(days));
    if ((!hit || hit->coefficient == 1.0) && m_xinqiTests.covers(msOfDay)) {
        tryTable(m_xinqiTests, VlDateTime::dayOfWeekOf(days) % 7);  // 0 = Sunday
    }
    m_Coefficient = hit ? hit->coefficient : 1.0;
    // Without a hit the last text is taken, the "100%" that load() added after those of the rows.
    AssignShared(m_CoefficientText, m_discountTexts[hit ? size_t(hit->text) : m_discountTexts.size() - 1]);
}

// Charges a first period and then further units, each unit begun counting in full. With the
// built-in rate for kind 4, 200 seconds make 180 / 180 = 1 first unit and 20 seconds left, which
// is 1 further unit: 0.2 + 0.18 = 0.38. A call of 100 seconds still pays the whole first period,
// 0.2.
double THuaDan::ComputeCharge(const QString &code)
{
    LookupRateCode(code);
    // Both values are divisors below, so zero or less has to be refused before the units are
    // counted.
    if (sdJCMS <= 0 || JCMS <= 0)
        throw BillingError(QStringLiteral("费率代码 \"%1\" 的每次计费秒数不大于 0（首段 %2，首段后 %3），无法计算话费。")
                               .arg(code).arg(sdJCMS).arg(JCMS));
    if (sdSeconds < 0)
        throw BillingError(QStringLiteral("费率代码 \"%1\" 的首段时长为负数（%2 秒），无法计算话费。").arg(code).arg(sdSeconds));
    const qint64 first = sdSeconds;
    m_FirstUnits = 0;
    if (m_Duration > 0)
        m_FirstUnits = first / sdJCMS + (first % sdJCMS ? 1 : 0);
    m_NextUnits = 0;
    // Without a first period the whole duration is counted here: 61 seconds in units of 6 make 10
    // + 1 = 11 units. A call of exactly the first period has rest 0 and adds none.
    if (m_Duration >= first) {
        const qint64 rest = m_Duration - first;
        m_NextUnits = rest / JCMS + (rest % JCMS > 0 ? 1 : 0);
    }
    const double base = double(m_FirstUnits) * sdFeiLv + double(m_NextUnits) * FeiLv;
    double charge = base * m_Coefficient;
    // The two percentages apply to the amount before the discount, and hdFJ is a fixed sum. With
    // base 0.38, coefficient 0.5, percentages of 10 in total and hdFJ 0.1, the charge is 0.19 +
    // 0.038 + 0.1 = 0.328.
    if (m_CurUser.BeAddFee) {
        charge += base * (fwFJ + qtFJ) * 0.01;
        charge += hdFJ;
    }
    return charge;
}

// Needs the results of LookupArea and ComputeDiscount and the extension in m_CurUser. The amount
// stays unrounded here; it is rounded when stored or printed.
void THuaDan::ComputeCallMoney()
{
    if (Delay < 0)
        throw BillingError(QStringLiteral("区号 %1 的延时计费秒数为负数（%2），无法计算话费。").arg(AreaCode).arg(Delay));
    // Rating changes strDaiMa only, so the second code is read in place.
    m_CallMoney = ComputeCharge(strDaiMa);
    m_CallMoney2 = 0;
    // An IP call is charged by both codes of its area and the sums are added. Each pass adds its
    // own hdFJ.
    if (m_CallKind == 3) {
        m_CallMoney2 = ComputeCharge(strDaiMa2);
        m_CallMoney += m_CallMoney2;
    }
    // With jfStyle 0 a call shorter than the area's Delay costs nothing; one that lasts exactly
    // Delay seconds is charged.
    if (m_CurUser.jfStyle == 0 && m_Duration < Delay)
        m_CallMoney = 0;
}

// Rates one call for the extension already in m_CurUser, which the Rate methods of the subclasses
// select first. Its number stands in for an empty caller number, and its flags steer the charge.
// Errors of the rating steps are thrown again as a BillingError with a common prefix.
void THuaDan::Rate(const TvlFetchedHd &record)
{
    m_CallerNum = record.CallerNum.isEmpty() ? m_CurUser.PhoneNum : record.CallerNum;
    m_CalledNum = record.CalledNum;
    m_TrunkNum = record.TrunkNum;
    m_bAccount = record.BAccount;
    AssignShared(m_Account, record.Account);  // mostly null
    if (m_bAccount) {
        auto it = m_AccountByFolded.constFind(m_Account.toCaseFolded());
        m_AccountUser = it != m_AccountByFolded.cend() ? m_AccountItems[size_t(it.value())].AccountUser
                                                       : QStringLiteral("帐号用户未设置");
    } else {
        m_AccountUser.clear();
    }
    m_StartDateTime = record.StartDateTime;
    m_EndDateTime = record.EndDateTime;
    m_Duration = record.Duration;
    m_DurationText = record.DurationText;

    const TCallTypeItem &type = record.CallTypeItem;
    try {
        if (type.BCount) {
            // The order is fixed: LookupArea may shorten the called number that ComputeDiscount
            // searches with, and ComputeCallMoney needs the rate codes of the one and the
            // coefficient of the other.
            LookupArea();
            ComputeDiscount();
            ComputeCallMoney();
        } else {
            if (type.strMemo.trimmed().isEmpty()) {
                // Checked before the type is used as an index into the captions.
                if (!IsValidCallType(type.callType))
                    throw BillingError(QStringLiteral("无效的话单类型 %1。").arg(type.callType));
                AreaName = CallTypeCaptions().at(type.callType);
            } else {
                AreaName = type.strMemo;
            }
            m_Coefficient = 0;
            m_CoefficientText = QStringLiteral("0%");
            m_CallMoney = 0;
            m_CallMoney2 = 0;
            // An outgoing call is filed by its called number even when it is not charged.
            if (type.callType == 0)
                m_CallKind = ClassifyKind(QStringView(m_CalledNum));
        }
    } catch (const std::exception &e) {
        throw BillingError(QStringLiteral("计算话费时：") + ExceptionMessage(e));
    }
    // The call type has the last word on where the call is filed: only type 0 keeps the kind found
    // from its number. This comes after the charge, because LookupRateCode and ComputeCallMoney
    // need the kind of the number.
    switch (type.callType) {
    case 0:
        break;
    case 1:
        m_CallKind = 6;
        break;
    case 2:
        m_CallKind = 5;
        break;
    case 3:
        m_CallKind = 7;
        break;
    default:
        m_CallKind = 4;
        break;
    }
}

// Selects the extension by caller number before the base class rates with it.
void TPBXHuaDan::Rate(const TvlFetchedHd &record)
{
    THuaDan::FindUser(record, m_CurUser);
    THuaDan::Rate(record);
}

// Does nothing, because this class selects the extension by its line position in Rate, not by the
// caller number.
void TQUONHuaDan::FindUser(const TvlFetchedHd &, TPhoneUser &) {}

// A line position without a row gets an artificial number such as "1-2-3". As the base Rate takes
// PhoneNum when the record has no caller number, this text is then stored as the caller.
void TQUONHuaDan::FindUserByLine(int jx, int ka, int ln)
{
    auto it = m_UserByLine.find({jx, ka, ln});
    if (it != m_UserByLine.end())
        return UseListedUser(it->second);
    m_curUserIndex = -1;
    m_CurUser.jxhao = jx;
    m_CurUser.kahao = ka;
    m_CurUser.lnum = ln;
    SetUnregistered(m_CurUser, QStringLiteral("%1-%2-%3").arg(jx).arg(ka).arg(ln), false);
}

void TQUONHuaDan::Rate(const TvlFetchedHd &record)
{
    FindUserByLine(record.jxhao, record.kahao, record.lnum);
    THuaDan::Rate(record);
}

// ---- storing -----------------------------------------------------------------------------------------------

void THuaDan::InsertHuaDan(TvlSqlFunc &sql, const QString &table)
{
    // The table name can't be bound as a parameter and so is put into the statement; the values
    // are bound. The money is rounded at this point, not in rating.
    TvlSqlParams p;
    p.add(QStringLiteral("PhoneNum"), m_CallerNum)
        .add(QStringLiteral("Account"), m_Account)
        .add(QStringLiteral("AccountUser"), m_AccountUser)
        .add(QStringLiteral("BAccount"), int(m_bAccount))
        .add(QStringLiteral("UserName"), m_CurUser.UserName)
        .add(QStringLiteral("Dept"), m_CurUser.Dept)
        .add(QStringLiteral("AgreeNum"), m_CurUser.AgreeNum)
        .add(QStringLiteral("Trk"), m_TrunkNum)
        .add(QStringLiteral("callNum"), m_CalledNum)
        .add(QStringLiteral("callPlace"), AreaName)
        .add(QStringLiteral("startDateTime"), m_StartDateTime)
        .add(QStringLiteral("Duration"), m_DurationText)
        .add(QStringLiteral("coefficient"), m_CoefficientText)
        .add(QStringLiteral("callMoney"), RoundMoney(m_CallMoney));
    sql.ExecSql(QStringLiteral(" Insert into %1").arg(table)
                    + QStringLiteral(" (PhoneNum,Account,AccountUser,BAccount,UserName,Dept,AgreeNum,Trk,callNum,    ")
                    + QStringLiteral(" callPlace,startDateTime,Duration,coefficient,callMoney)  ")
                    + QStringLiteral(" Values( :PhoneNum,:Account,:AccountUser,:BAccount,:UserName,:Dept,:AgreeNum,:Trk,"
                                     ":callNum,:callPlace,:startDateTime,:Duration,:coefficient,:callMoney ) "),
                p);
}

// Takes the highest serial plus one. Another writer can read the same maximum, so the insert may
// fail; serialTried is set before the insert, which lets SaveHuaDan check whether that number is
// taken. Runs inside the caller's transaction.
int THuaDan::InsertYinYeTingHD(TvlSqlFunc &sql, int *serialTried)
{
    const int serial = sql.GetScalarInt(QStringLiteral(" select max(LSH) as maxlsh from YinYeTingHD ")) + 1;
    *serialTried = serial;
    TvlSqlParams p;
    p.add(QStringLiteral("LSH"), serial)
        .add(QStringLiteral("CZY"), adminServices().LoginUserName().trimmed())
        .add(QStringLiteral("PhoneNum"), m_CallerNum)
        .add(QStringLiteral("UserName"), m_CurUser.UserName)
        .add(QStringLiteral("callNum"), m_CalledNum)
        .add(QStringLiteral("callPlace"), AreaName)
        .add(QStringLiteral("startDateTime"), m_StartDateTime)
        .add(QStringLiteral("Duration"), m_DurationText)
        .add(QStringLiteral("coefficient"), m_CoefficientText)
        .add(QStringLiteral("callMoney"), RoundMoney(m_CallMoney));
    sql.ExecSql(QStringLiteral(" insert into YinYeTingHD(LSH,CZY,PhoneNum,UserName,callNum,callPlace,")
                    + QStringLiteral(" startDateTime,Duration,coefficient,callMoney)")
                    + QStringLiteral(" VALUES ( :LSH ,:CZY,:PhoneNum,:UserName,:callNum,:callPlace,:startDateTime,"
                                     ":Duration,:coefficient,:callMoney) "),
                p);
    return serial;
}

void THuaDan::SaveHuaDan()
{
    SaveHuaDan(*SqlFunc);
}

// Stores the rated call, together with its business-hall row and the caller's own statements where
// there are any, so that they succeed or fail as one. The monthly job and printing follow once the
// rows are stored.
void THuaDan::SaveHuaDan(TvlSqlFunc &sql, const std::function<void(TvlSqlFunc &)> &inTransaction)
{
    const QString table = CallTableName(m_CallKind);
    const bool businessHall = m_CurUser.bYingYeTing;
    const bool ownTransaction = businessHall || inTransaction;
    int serial = 0;
    constexpr int attempts = 5;
    const auto callRowError = [this](const std::exception &e) {
        return BillingError(QStringLiteral("追加话单时出错，电话号码:") + m_CallerNum + QStringLiteral(",\r\n") + ExceptionMessage(e));
    };
    if (!ownTransaction) {
        // One statement: atomic without a transaction of its own.
        try {
            InsertHuaDan(sql, table);
        } catch (const std::exception &e) {
            throw callRowError(e);
        }
    }
    // Skipped when the single insert above was enough. A round ends by break after the commit, by
    // an exception, or by continue when the serial was taken; the call row is then inserted again,
    // as the rollback removed it.
    for (int attempt = 1; ownTransaction; ++attempt) {
        sql.BeginTrans();
        bool open = true;
        // Rolls back at most once per round and swallows a failure of its own, so that the error
        // which led here is the one reported.
        const auto rollback = [&] {
            if (open) {
                open = false;
                try {
                    sql.RollbackTrans();
                } catch (const std::exception &) {
                }
            }
        };
        try {
            InsertHuaDan(sql, table);
        } catch (const std::exception &e) {
            rollback();
            throw callRowError(e);
        }
        if (businessHall) {
            int tried = 0;
            try {
                serial = InsertYinYeTingHD(sql, &tried);
            } catch (const std::exception &e) {
                const QString inner = ExceptionMessage(e);
                // The transaction ends before the check below, so the count does not include this
                // round's own row. The error text was taken beforehand, while the exception was at
                // hand.
                rollback();
                // Another writer took the serial meanwhile: try again with a new one.
                bool taken = false;
                // tried is still 0 when reading the maximum failed, and then a new attempt is
                // pointless. After the fifth attempt the error is passed on.
                if (tried > 0 && attempt < attempts) {
                    TvlSqlParams p;
                    p.add(QStringLiteral("LSH"), tried);
                    try {
                        taken = sql.GetScalarInt(QStringLiteral(" select count(*) from YinYeTingHD where LSH = :LSH "), p) > 0;
                    } catch (const std::exception &) {
                        taken = false;
                    }
                }
                if (taken)
                    continue;
                throw BillingError(QStringLiteral("追加营业厅话单，") + inner);
            }
        }
        // Runs after the last step that can start a new round, so the caller's function is called
        // at most once per save.
        if (inTransaction) {
            try {
                inTransaction(sql);
            } catch (const std::exception &e) {
                rollback();
                throw callRowError(e);
            }
        }
        open = false;
        try {
            sql.CommitTrans();
        } catch (const std::exception &e) {
            throw callRowError(e);
        }
        break;
    }

    // Tells the sink which month this call belongs to, for extensions with the automatic monthly
    // rule and only while the monthly thread runs.
    if (m_CurUser.Rule.BAutoYueTongJi) {
        int year = 0;
        int month = 0;
        MonthlyJobMonth(m_StartDateTime, m_CurUser.Rule.Ri, year, month);
        MonthlyJobSink sink;
        {
            QMutexLocker lock(&g_sinkLock);
            sink = g_monthlySink;
        }
        if (sink && acquisitionServices().IsYueTongJiThreadRunning())
            sink(m_CurUser, year, month);
    }

    // Printing waits until the commit, so no receipt is made for a call that was rolled back.
    // Style 1 prints one line, style 2 the full receipt, other values nothing.
    if (businessHall) {
        if (m_CurUser.yytPrintStyle == 1)
            PrintYytRecordLine(serial);
        else if (m_CurUser.yytPrintStyle == 2)
            PrintYytReceipt(serial, m_CurUser.UserName);
    }
}

// Gives exactly width characters, cut or filled with blanks, so the columns of the record line
// stay aligned.
static QString padCut(const QString &text, int width)
{
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

// Cuts to cut characters but fills to width; with 19 and 22 at least three blanks remain before
// the next caption.
static QString field(const QString &text, int cut, int width = 22)
{
    return text.left(cut).leftJustified(width, QLatin1Char(' '));
}

// Fixed columns divided by bars. The money comes last and is cut to 10 characters without filling.
QString THuaDan::YytRecordLine(int serial) const
{
    const QString bar = QStringLiteral("|");
    return QStringLiteral("No:") + padCut(QString::number(serial), 8) + bar + padCut(m_CallerNum, 9) + bar
        + padCut(m_TrunkNum, 4) + bar + padCut(m_CalledNum, 16) + bar + padCut(DateTimeDisplayText(m_StartDateTime), 19)
        + bar + padCut(m_DurationText, 9) + bar + padCut(m_CoefficientText, 4) + bar
        + RoundDecimalText(m_CallMoney, 2).left(10);
}

// Builds the receipt from the fields of the last rated call. The print time and the operator are
// passed in, so the same input gives the same lines.
QStringList THuaDan::YytReceiptLines(int serial, const QString &userName, const QString &operatorName,
                                     const VlDateTime &printTime) const
{
    const QString rule(60, QLatin1Char('-'));
    return {QString(22, QLatin1Char(' ')) + QStringLiteral("营业厅话费收据"),
            rule,
            QStringLiteral("流 水 号:") + field(QString::number(serial), 19) + QStringLiteral("操 作 员:") + field(operatorName, 19),
            QStringLiteral("主叫号码:") + field(m_CallerNum, 19) + QStringLiteral("用户名称:") + field(userName, 19),
            QStringLiteral("被叫号码:") + field(m_CalledNum, 19) + QStringLiteral("被叫地点:") + field(AreaName, 19),
            QStringLiteral("起始时间:") + field(DateTimeDisplayText(m_StartDateTime), 19) + QStringLiteral("通话时长:")
                + field(m_DurationText, 10),
            QStringLiteral("收费系数:") + field(RoundDecimalText(m_Coefficient * 100, 0) + QLatin1Char('%'), 5)
                + QStringLiteral("话    费:") + field(RoundDecimalText(m_CallMoney, 2), 10),
            QStringLiteral("打印时间:") + field(DateTimeDisplayText(printTime), 19),
            rule};
}

void THuaDan::reportPrintFailure(const QString &reason) const
{
    ReportYytPrintFailure(m_CallerNum, reason);
}

// Posts the failure as an error message instead of throwing, because the call is already stored by
// then. It takes the number as an argument, so it needs no particular call object.
void THuaDan::ReportYytPrintFailure(const QString &callerNum, const QString &reason)
{
    acquisitionServices().PostCommInfo(QStringLiteral("营业厅话单没有打印，电话号码:") + callerNum + QStringLiteral("，") + reason,
                                       kCommInfoError);
}

void THuaDan::queuePrint(std::unique_ptr<RawPrinterJob> job) const
{
    // Printed on the print thread: a slow or hanging printer never holds the store.
    QueueRawPrinterJob(std::move(job), [caller = m_CallerNum](const QString &reason) { ReportYytPrintFailure(caller, reason); });
}

// The text is made here, before the job is queued, so a later Rate can't change what is printed. A
// printer that can't be opened is reported and leaves the stored call as it is.
void THuaDan::PrintYytRecordLine(int serial)
{
    std::unique_ptr<RawPrinterJob> job;
    if (!OpenRawPrinterJob(job))
        return reportPrintFailure(QStringLiteral("打印机不能打开。"));
    WriteRawPrinterLine(*job, YytRecordLine(serial));
    queuePrint(std::move(job));
}

// The print time comes from m_printClock when one is set, else from the database server, and from
// the local clock when there is no connection module.
void THuaDan::PrintYytReceipt(int serial, const QString &userName)
{
    VlDateTime now;
    if (m_printClock)
        now = m_printClock();
    else if (dmConnect)
        now = dmConnect->GetServerDateTime();
    else
        now = VlDateTime::currentDateTime();
    std::unique_ptr<RawPrinterJob> job;
    if (!OpenRawPrinterJob(job))
        return reportPrintFailure(QStringLiteral("打印机不能打开。"));
    for (const QString &line : YytReceiptLines(serial, userName, adminServices().LoginUserName().trimmed(), now))
        WriteRawPrinterLine(*job, line);
    queuePrint(std::move(job));
}

} // namespace wdorn
