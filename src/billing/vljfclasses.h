#pragma once
// Tariff records (rate codes, rate areas, charge coefficients), their caption tables and row checks,
// the extension (TPhoneUser) with its loads and service commands, and the phone account.
#include "platform/vldatetime.h"
#include "platform/vlexception.h"

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace wdorn {

class ThdgsBase;
class TvlSqlParams;
class TvlSqlFunc;

// An error of the billing code. field names the column a row check refused (may be empty).
class BillingError : public Exception {
public:
    explicit BillingError(const QString &message, QString field = {});
    QString field() const { return m_field; }

private:
    QString m_field;
};

// Rate-area tables by the Tag of their data sets; captions of extension fields.
const QStringList &RateTableNames();        // 0 GjFeiLv, 1 GnFeiLv, 2 TeShuFeiLv, 3 IpFeiLv, 4 mrFeiLv
const QStringList &YytPrintStyleCaptions();  // 0 "×", 1 "√打印话单", 2 "√打印收据"
const QStringList &JfStyleCaptions();        // 0 "延时计费", 1 "延时+反极", 2 "反极计费"
const QStringList &LineTypeCaptions();       // 0 "直拨电话", 1 "虚拟网电话"

// How one column is dressed for display and editing.
struct TFieldCaption {
    enum Kind { Plain, Currency, CheckMark };
    TFieldCaption(QString f = {}, QString l = {}, int w = 0) : field(std::move(f)), label(std::move(l)), width(w) {}
    QString field;
    QString label;          // "group|title" for two-level titles; empty keeps the label
    int width = 0;          // display width in characters, 0 unchanged
    Kind kind = Plain;
    QString displayFormat;
    QString editFormat;
    QString editMask;       // a Qt input mask for the cell editor
    bool hidden = false;
    bool leftAligned = false;
    bool rightAligned = false;
    bool optional = false;  // skipped when the data set lacks the column
};

// A row about to be posted: its values, the stored values (editing) and the data set's Tag.
struct TRowEdit {
    enum State { Insert, Edit };
    State state = Insert;
    QSqlRecord values;
    QSqlRecord stored;
    int tag = 0;
};

// Outcome of a row check that did not raise: an edit that renamed a key to an existing one is
// cancelled with a warning (caption "提示") and nothing is raised.
struct TRowCheckResult {
    bool cancelEdit = false;
    QString warning;
};

// Value of a column as text with blanks and control characters trimmed; "" when missing or null.
QString RowText(const QSqlRecord &record, const QString &field);
bool RowHasField(const QSqlRecord &record, const QString &field);

// Money of a column: 0 for null. Date-time of a column: empty for null or unreadable.
double RowMoney(const QSqlRecord &record, const QString &field);
VlDateTime RowDateTime(const QSqlRecord &record, const QString &field);

class TFeiLvDaiMa {
public:
    QString strDaiMa;
    int sdSeconds = 0;
    int sdJCMS = 60;
    double sdFeiLv = 0.0;
    int JCMS = 60;
    double FeiLv = 0.0;
    double hdFJ = 0.0;
    double fwFJ = 0.0;
    double qtFJ = 0.0;
    qint64 id = 0;  // row key, orders equal codes

    // Reads the row; a missing column raises BillingError.
    void LoadFromDataSet(const QSqlRecord &record);
    static QList<TFieldCaption> FieldCaptions();
    // Rate-code check. Counts through sql; raises BillingError on a refusal.
    static TRowCheckResult ValidateBeforePost(TRowEdit &row, TvlSqlFunc &sql);
};

class TArea : public TFeiLvDaiMa {
public:
    QString AreaCode;
    QString AreaName;
    QString strDaiMa2;
    int Delay = 0;

    // Reads AreaCode, AreaName, strDaiMa, strDaiMa2, Delay (and the key).
    void LoadFromDataSet(const QSqlRecord &record);
    static QList<TFieldCaption> FieldCaptions();
    // Rate-area check on the table RateTableNames()[row.tag].
    static TRowCheckResult ValidateBeforePost(TRowEdit &row, TvlSqlFunc &sql);
};

class TSjdYouHui {
public:
    virtual ~TSjdYouHui() = default;
    QString AreaCode;
    QString QSSJ;
    QString ZZSJ;
    double XiShu = 1.0;
    qint64 secQSSJ = 0;  // QSSJ as seconds of the day
    qint64 secZZSJ = 0;
    qint64 id = 0;

    virtual void LoadFromDataSet(const QSqlRecord &record);
    virtual void SaveToDataSet(QSqlRecord &record) const;
    virtual QList<TFieldCaption> FieldCaptions() const;
    static TRowCheckResult ValidateBeforePost(TRowEdit &row);
};

class TRiQiYouHui : public TSjdYouHui {
public:
    int Yue = 0;
    int Ri = 0;
    void LoadFromDataSet(const QSqlRecord &record) override;
    void SaveToDataSet(QSqlRecord &record) const override;
    QList<TFieldCaption> FieldCaptions() const override;
    // 29 February is accepted in any year.
    static TRowCheckResult ValidateBeforePost(TRowEdit &row);
};

class TXinQiYouHui : public TSjdYouHui {
public:
    int Week = 0;  // 0 Sunday .. 6 Saturday
    void LoadFromDataSet(const QSqlRecord &record) override;
    void SaveToDataSet(QSqlRecord &record) const override;
    QList<TFieldCaption> FieldCaptions() const override;
    // Clamps Week into 0..6 in row.values.
    static TRowCheckResult ValidateBeforePost(TRowEdit &row);
};

// The monthly statistics rule of an extension (its columns of JiXiangPeiZhi).
class TYueTongJiRule {
public:
    double YueZuJin = 0.0;
    double YueBuZhu = 0.0;
    double YaJin = 0.0;
    bool BYaJinControl = false;
    bool BLeftBuZhuToZero = false;
    bool BGuoLvJuXiang = false;
    bool BShiHua = true;
    bool BAutoYueTongJi = false;
    int Ri = 21;
    VlDateTime InitDateTime;

    // The three money columns are required, the others read only when present.
    void LoadFromDataSet(const QSqlRecord &record);
    void SaveToDataSet(QSqlRecord &record) const;
};

class TPhoneAccount {
public:
    QString Account;
    QString AccountUser;
    void ReadFromDataSet(const QSqlRecord &record);  // both trimmed
};

// The record format shared by every extension: one immutable snapshot of the current format,
// loaded once (a format that cannot be loaded gives a default one and the error text).
std::shared_ptr<const ThdgsBase> SharedFormatSnapshot();
QString SharedFormatSnapshotError();
// Replaces the snapshot (after the current format was saved; tests). Null reloads on next use.
void SetSharedFormatSnapshot(std::shared_ptr<const ThdgsBase> format);

// Result of filling one command template.
struct TServiceCommand {
    QString text;        // the filled command
    bool refused = false;  // a byte template that would take text values
    QString error;
};

class TPhoneUser {
public:
    TPhoneUser();
    TPhoneUser(const TPhoneUser &other);
    TPhoneUser &operator=(const TPhoneUser &other) { return Assign(other); }
    ~TPhoneUser();

    // Copies every field, the monthly rule and the format; to itself does nothing.
    TPhoneUser &Assign(const TPhoneUser &other);

    void ReadFromDataSet(const QSqlRecord &record);
    // Raises "电话号码不能为空。" / "电话用户名称不能为空。"; writes only the record's columns.
    void WriteToDataSet(QSqlRecord &record) const;

    // Load from JiXiangPeiZhi through sql, with the unregistered defaults when no row matches.
    virtual void LoadByLine(int jxhao, int kahao, int lnum, TvlSqlFunc &sql);
    virtual void LoadByPhoneNum(const QString &phoneNum, TvlSqlFunc &sql);
    void LoadByLine(int jxhao, int kahao, int lnum);
    void LoadByPhoneNum(const QString &phoneNum);

    static QList<TFieldCaption> FieldCaptions();
    // Visibility of the service columns (CallRight, strKTState, WakeTime, BFreeDisturb,
    // BLockPhone) by the format's services; empty unless run option 0 or 1 is set.
    QList<QPair<QString, bool>> ServiceColumnVisibility() const;

    static QString WakeTimeGetText(const VlDateTime &wakeTime);
    static QString JfStyleGetText(int jfStyle);
    static int JfStyleSetText(const QString &text);
    static QString LineTypeGetText(int lineType);
    static int LineTypeSetText(const QString &text);

    // Row check of JiXiangPeiZhi; fills the insert defaults into row.values.
    static void ValidateBeforePost(TRowEdit &row, TvlSqlFunc &sql, const VlDateTime &serverTime);

    void UpdateBusinessHallFlags(TvlSqlFunc &sql) const;
    // Writes this extension's monthly rule (not the deposit) to the rows of the scope: 0 this
    // phone, 1 every phone of its user, 2 every extension.
    void UpdateMonthRule(int scope, TvlSqlFunc &sql) const;
    // UpdateMonthRule, then deletes the settlement rows of the same scope.
    void InitMonthRule(int scope, TvlSqlFunc &sql) const;
    // The distinct values of one column (names from a fixed list; others raise).
    static void ListJiXiangFieldValues(const QString &column, QStringList &list, TvlSqlFunc &sql);

    // Fills one template with this extension's values in one pass (an inserted value is never
    // scanned again). A byte template refuses text values. Null for a send style other than 0 or 1.
    std::optional<TServiceCommand> FillServiceCommand(const QString &templ, int sendStyle) const;
    // Fills and queues; false when the command was not sent (with the reason in error).
    bool QueueServiceCommand(const QString &templ, QString *error = nullptr) const;
    // Queues the commands of the current service values; false when any was not sent, with the
    // reasons in notSent.
    bool SendServiceCommands(QStringList *notSent = nullptr) const;

    // The record format of this extension (the shared snapshot unless one was set).
    std::shared_ptr<const ThdgsBase> Format() const;
    void SetFormat(std::shared_ptr<const ThdgsBase> format) { m_format = std::move(format); }

    static int LivingCount();

    int jxhao = 0;
    int kahao = 0;
    int lnum = 0;
    QString PhoneNum;
    QString UserName = QStringLiteral("用户未登记");
    QString Dept = QStringLiteral("部门未登记");
    QString AgreeNum;
    bool BeAddFee = true;
    int PortNum = 0;
    int jfStyle = 0;
    int CallRight = 0;
    QString strKTState;
    VlDateTime WakeTime;
    bool BLockPhone = false;
    bool BFreeDisturb = false;
    bool bYingYeTing = false;
    bool bContinueDial = true;
    int yytPrintStyle = 0;
    int LineType = 0;
    int PickPhoneDelay = 0;
    int RingDetect = 0;
    int Delay = 0;
    QString strXianXu;
    TYueTongJiRule Rule;
    qint64 id = 0;  // row key

private:
    void loadFrom(const QString &sql, const TvlSqlParams *params, TvlSqlFunc &exec, bool *found);
    void setUnregisteredDefaults();
    mutable std::shared_ptr<const ThdgsBase> m_format;
};

} // namespace wdorn
