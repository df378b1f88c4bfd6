/*
 * Checks the values of a record format and words the refusals for the operator.
 * ColumnCheck::integer takes a format's integers by name, while the Check functions test a text or
 * a number, write their message through an optional error pointer and return whether that message
 * stayed empty. On success they overwrite the caller's text with an empty one. CheckFormat
 * combines them and reports the first problem it meets.
 */
#include "formats/hdgsvalues.h"
#include "formats/vlhdgsclasses.h"

namespace wdorn {

using namespace hdgs;

namespace {

// The editor's caption of a column or field value ("zjIndex", "qsNianFrom": the field the operator
// types it into).
QString columnCaption(QLatin1String name)
{
    // The first matching prefix wins, so zhInfoId must stand before zh; otherwise zhInfoIdFrom
    // would get the caption 帐号 instead of 帐号标识.
    static const std::pair<const char *, const char16_t *> captions[] = {
        {"zhInfoId", u"帐号标识"}, {"qsDateTime", u"起始时间"}, {"zzDateTime", u"终止时间"}, {"duration", u"通话时长"},
        {"infoId", u"信息标识"},   {"zj", u"主叫号码"},         {"bj", u"被叫号码"},       {"trk", u"中继号"},
        {"zh", u"帐号"},           {"qs", u"起始时间"},         {"zz", u"终止时间"},       {"th", u"通话时长"}};
    for (const auto &[prefix, caption] : captions)
        if (name.startsWith(QLatin1String(prefix)))
            return QString::fromUtf16(caption);
    return name;
}

} // namespace

QString NoColumnText(const QString &caption)
{
    return QStringLiteral("请填写%1所在的列位置（不能为 0），否则任何话单行都读不出话单。").arg(caption);
}

void hdgs::ColumnCheck::integer(const char *name, int value, int, Missing)
{
    // Once a message is set, later values are passed over, so the operator reads about the first
    // bad column in the order of the calls.
    if (!m_bad.isEmpty() || (value >= 0 && value <= kMaxHdColumn))
        return;
    const QLatin1String n(name);
    // The suffix marks a value as a column position; a name such as bjLeftFilter or thMiaoMultiply
    // has none of them and passes whatever its value.
    if (n.endsWith(QLatin1String("From")) || n.endsWith(QLatin1String("To")) || n.endsWith(QLatin1String("Index")))
        m_bad = QStringLiteral("话单格式中%1的列位置 %2 = %3 超出了 0～%4 的范围。")
                    .arg(columnCaption(n), n).arg(value).arg(kMaxHdColumn);
}

QString hdgs::errorText(const std::exception &e)
{
    if (const auto *s = dynamic_cast<const SettingsError *>(&e))
        return s->message();
    if (const auto *h = dynamic_cast<const HdgsError *>(&e))
        return h->message();
    return QString::fromLocal8Bit(e.what());
}

bool CheckFormatName(const QString &name, QString *error)
{
    const QString trimmed = name.trimmed();
    QString message;
    if (trimmed.isEmpty()) {
        message = QStringLiteral("请输入话单格式名称.");
    } else {
        // Only the trimmed name is examined, so a tab at either end passes while one in the middle
        // is refused.
        for (QChar c : trimmed) {
            // The category test adds the control characters 0x80 to 0x9F to those named before it.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) {
                message = QStringLiteral("话单格式名称不能含有控制字符。");
                break;
            }
            if (c == QLatin1Char('[') || c == QLatin1Char(']')) {
                message = QStringLiteral("话单格式名称不能含有“[”或“]”。");
                break;
            }
        }
    }
    if (error)
        *error = message;
    return message.isEmpty();
}

QString DefaultFormatName() { return QStringLiteral("话单格式设置"); }

bool CheckFieldSeparator(const QString &separator, QString *error)
{
    QString message;
    if (separator.isEmpty()) {
        message = QStringLiteral("分隔字符串不能为空。");
    } else {
        // The blank (0x20) is allowed, and the separator may be longer than one character.
        for (QChar c : separator) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
                message = QStringLiteral("分隔字符串只能由可打印的半角字符（0x20～0x7E）组成，"
                                         "否则话单行中不会出现它。");
                break;
            }
        }
    }
    if (error)
        *error = message;
    return message.isEmpty();
}

bool CheckHuanHang(qint64 huanHang, QString *error)
{
    QString message;
    if (huanHang == 0)
        message = QStringLiteral("系统禁止使用 0 作为换行符！");
    else if (!IsValidHuanHang(huanHang))
        message = QStringLiteral("换行符只能是 1～31 或 127～255，"
                                 "32～126 是话单中的可打印字符，其它数值不会出现在数据中。");
    if (error)
        *error = message;
    return message.isEmpty();
}

bool ThdgsBase::CheckFormat(QString *error) const
{
    QString message;
    if (HdFieldExtractStyle != PosStyle && HdFieldExtractStyle != SepStyle)
        message = QStringLiteral("话单格式的字段提取方式 %1 无效（只能是 0 按位置或 1 按分隔符）。").arg(HdFieldExtractStyle);
    else if (HuanHang != 0)  // 0 is stored for the default 10
        CheckHuanHang(HuanHang, &message);
    // An empty MachineName is accepted here, though CheckFormatName refuses one; the name is
    // looked at only when style and line end have passed.
    if (message.isEmpty() && !MachineName.isEmpty())
        CheckFormatName(MachineName, &message);
    if (error)
        *error = message;
    return message.isEmpty();
}

bool IsValidHuanHang(qint64 value)
{
    // A printable byte would end lines inside the record text; above 255 no byte ever matches.
    return (value >= 1 && value <= 31) || (value >= 127 && value <= 255);
}

} // namespace wdorn
