/*
 * Moves values between a format object and the texts of its editor, and works out how a change in
 * one edit affects the others. Tables map edit names to member pointers, so ValuesOf and
 * ReadValues reach the same member for the same name. Which groups of position edits take part
 * depends on the start time, end time and account switches. For a preview, PreviewFormat reads the
 * current texts leniently into a copy, and Preview parses the lines chosen by PreviewLines with
 * such a format. EditChanged and the toggle methods change nothing themselves; they return effects
 * for the caller to apply.
 */
#include "formats/hdgseditrules.h"

#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "platform/vlexception.h"

namespace wdorn {

namespace {

using PosField = int ThdgsPosFields::*;
using ZhField = int TZHOption::*;
using SepField = int ThdgsSepFields::*;

// Each name in the position edit lists needs an entry here: value() gives a null member pointer
// for an unknown name, and going through that is undefined behaviour. Lookups heed case, and the
// spelling is uneven, as in EditQsAmPmFrom beside EditzzAmPmFrom.
const QHash<QString, PosField> &posFields()
{
    static const QHash<QString, PosField> map{
        {"EditZhuJiaoFrom", &ThdgsPosFields::zjFrom}, {"EditZhuJiaoTo", &ThdgsPosFields::zjTo},
        {"EditZhongJiFrom", &ThdgsPosFields::trkFrom}, {"EditZhongJiTo", &ThdgsPosFields::trkTo},
        {"EditBeiJiaoFrom", &ThdgsPosFields::bjFrom}, {"EditBeiJiaoTo", &ThdgsPosFields::bjTo},
        {"EditbjLeftFilter", &ThdgsPosFields::bjLeftFilter},
        {"EditInfoIdFrom", &ThdgsPosFields::infoIdFrom}, {"EditInfoIdTo", &ThdgsPosFields::infoIdTo},
        {"EditqsNianFrom", &ThdgsPosFields::qsNianFrom}, {"EditqsNianTo", &ThdgsPosFields::qsNianTo},
        {"EditqsYueFrom", &ThdgsPosFields::qsYueFrom}, {"EditqsYueTo", &ThdgsPosFields::qsYueTo},
        {"EditqsRiFrom", &ThdgsPosFields::qsRiFrom}, {"EditqsRiTo", &ThdgsPosFields::qsRiTo},
        {"EditqsShiFrom", &ThdgsPosFields::qsShiFrom}, {"EditqsShiTo", &ThdgsPosFields::qsShiTo},
        {"EditqsFenFrom", &ThdgsPosFields::qsFenFrom}, {"EditqsFenTo", &ThdgsPosFields::qsFenTo},
        {"EditqsMiaoFrom", &ThdgsPosFields::qsMiaoFrom}, {"EditqsMiaoTo", &ThdgsPosFields::qsMiaoTo},
        {"EditQsAmPmFrom", &ThdgsPosFields::qsAmPmFrom}, {"EditQsAmPmTo", &ThdgsPosFields::qsAmPmTo},
        {"EditzzNianFrom", &ThdgsPosFields::zzNianFrom}, {"EditzzNianTo", &ThdgsPosFields::zzNianTo},
        {"EditzzYueFrom", &ThdgsPosFields::zzYueFrom}, {"EditzzYueTo", &ThdgsPosFields::zzYueTo},
        {"EditzzRiFrom", &ThdgsPosFields::zzRiFrom}, {"EditzzRiTo", &ThdgsPosFields::zzRiTo},
        {"EditzzShiFrom", &ThdgsPosFields::zzShiFrom}, {"EditzzShiTo", &ThdgsPosFields::zzShiTo},
        {"EditzzFenFrom", &ThdgsPosFields::zzFenFrom}, {"EditzzFenTo", &ThdgsPosFields::zzFenTo},
        {"EditzzMiaoFrom", &ThdgsPosFields::zzMiaoFrom}, {"EditzzMiaoTo", &ThdgsPosFields::zzMiaoTo},
        {"EditzzAmPmFrom", &ThdgsPosFields::zzAmPmFrom}, {"EditzzAmPmTo", &ThdgsPosFields::zzAmPmTo},
        {"EditShiFrom", &ThdgsPosFields::thShiFrom}, {"EditShiTo", &ThdgsPosFields::thShiTo},
        {"EditFenFrom", &ThdgsPosFields::thFenFrom}, {"EditFenTo", &ThdgsPosFields::thFenTo},
        {"EditMiaoFrom", &ThdgsPosFields::thMiaoFrom}, {"EditMiaoTo", &ThdgsPosFields::thMiaoTo},
        {"EditMiaoMultiply", &ThdgsPosFields::thMiaoMultiply},
    };
    return map;
}

// These members belong to TZHOption, so their pointers have another type than those of posFields
// and are applied to pos->ZHOption. The names must match kAccountEdits.
const QHash<QString, ZhField> &zhFields()
{
    static const QHash<QString, ZhField> map{
        {"EditZhangHaoFrom", &TZHOption::zhFrom}, {"EditZhangHaoTo", &TZHOption::zhTo},
        {"EditZhInBjLeft", &TZHOption::zhInBjLeft},
        {"EditZhInfoIdFrom", &TZHOption::zhInfoIdFrom}, {"EditZhInfoIdTo", &TZHOption::zhInfoIdTo},
    };
    return map;
}

// ValuesOf and ReadValues walk this whole table rather than a name list, so a new entry is shown
// and read at once. SepEditNames holds its own ordered list and has to be extended along with it.
const QHash<QString, SepField> &sepFields()
{
    static const QHash<QString, SepField> map{
        {"EditZjIndex", &ThdgsSepFields::zjIndex}, {"EditBjIndex", &ThdgsSepFields::bjIndex},
        {"EditTrkIndex", &ThdgsSepFields::trkIndex}, {"EditQsDateTime", &ThdgsSepFields::qsDateTimeIndex},
        {"EditZzDateTime", &ThdgsSepFields::zzDateTimeIndex}, {"EditDurationIndex", &ThdgsSepFields::durationIndex},
        {"EditInfoIdIndex", &ThdgsSepFields::infoIdIndex}, {"EditZhIndex", &ThdgsSepFields::zhIndex},
    };
    return map;
}

// The position edits by group, in the editor's order.
const QStringList kIdEdits{"EditZhuJiaoFrom", "EditZhuJiaoTo", "EditZhongJiFrom", "EditZhongJiTo", "EditBeiJiaoFrom",
                           "EditBeiJiaoTo", "EditbjLeftFilter", "EditInfoIdFrom", "EditInfoIdTo"};
const QStringList kStartEdits{"EditqsNianFrom", "EditqsNianTo", "EditqsYueFrom", "EditqsYueTo", "EditqsRiFrom",
                              "EditqsRiTo", "EditqsShiFrom", "EditqsShiTo", "EditqsFenFrom", "EditqsFenTo",
                              "EditqsMiaoFrom", "EditqsMiaoTo", "EditQsAmPmFrom", "EditQsAmPmTo"};
const QStringList kEndEdits{"EditzzNianFrom", "EditzzNianTo", "EditzzYueFrom", "EditzzYueTo", "EditzzRiFrom",
                            "EditzzRiTo", "EditzzShiFrom", "EditzzShiTo", "EditzzFenFrom", "EditzzFenTo",
                            "EditzzMiaoFrom", "EditzzMiaoTo", "EditzzAmPmFrom", "EditzzAmPmTo"};
const QStringList kDurationEdits{"EditShiFrom", "EditShiTo", "EditFenFrom", "EditFenTo", "EditMiaoFrom", "EditMiaoTo",
                                 "EditMiaoMultiply"};
const QStringList kAccountEdits{"EditZhangHaoFrom", "EditZhangHaoTo", "EditZhInBjLeft", "EditZhInfoIdFrom",
                                "EditZhInfoIdTo"};

// Values that fall back instead of failing when the text is not a number.
int fallbackOf(const QString &name)
{
    // The result -1 is a marker for "no fallback", not a value to store; ReadValues tests for a
    // negative result to tell the two apart.
    if (name == QLatin1String("EditMiaoMultiply"))
        return 1;
    static const QStringList zero{"EditInfoIdFrom", "EditInfoIdTo", "EditbjLeftFilter", "EditZhInBjLeft"};
    return zero.contains(name) ? 0 : -1;
}

int toIntOr(const QString &text, int fallback)
{
    // Blank text, text that is no number and a number too large for an int all give the fallback.
    // A negative number is readable and comes back as it is.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The strict integer conversion of the class library.
int strictInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Blank text fails too. The message quotes the text as typed, before trimming, in both places
    // where %1 stands.
    if (!ok)
        throw Exception(QStringLiteral("“%1”不是有效的整数。'%1' is not a valid integer value").arg(text));
    return v;
}

} // namespace

const QStringList &HdgsEditRules::PosEditNames()
{
    // The account edits are left out here and have their own list in AccountEditNames.
    static const QStringList names = kIdEdits + kStartEdits + kEndEdits + kDurationEdits;
    return names;
}

const QStringList &HdgsEditRules::AccountEditNames()
{
    return kAccountEdits;
}

const QStringList &HdgsEditRules::SepEditNames()
{
    static const QStringList names{"EditZjIndex", "EditBjIndex", "EditTrkIndex", "EditQsDateTime",
                                   "EditZzDateTime", "EditDurationIndex", "EditInfoIdIndex", "EditZhIndex"};
    return names;
}

HdgsEditorValues HdgsEditRules::ValuesOf(const ThdgsBase &format)
{
    HdgsEditorValues v;
    v.style = format.HdFieldExtractStyle;
    v.startTime = format.BContainHDQSSJ;
    v.endTime = format.BContainHDZZSJ;
    v.account = format.BContainZH;
    const auto num = [](int n) { return QString::number(n); };
    // Both the object's class and its style must agree before any edit is filled. If they differ,
    // the result carries just the style and the three switches, with no edit texts.
    if (const auto *pos = dynamic_cast<const ThdgsOfPos *>(&format); pos && v.style == ThdgsBase::PosStyle) {
        const auto show = [&](const QStringList &names) {
            for (const QString &n : names)
                v.edits.insert(n, num(pos->*posFields().value(n)));
        };
        show(kIdEdits);
        if (pos->BContainHDQSSJ)
            show(kStartEdits);
        if (pos->BContainHDZZSJ)
            show(kEndEdits);
        // The duration is shown unless both times are. With only the start time on, the map gets 9
        // id, 14 start and 7 duration edits; with both times on it gets 9 + 14 + 14 and no
        // duration. ReadValues must keep the same condition, or it would read edits that were
        // never filled.
        if (!(pos->BContainHDQSSJ && pos->BContainHDZZSJ))
            show(kDurationEdits);
        if (pos->BContainZH) {
            for (const QString &n : kAccountEdits)
                v.edits.insert(n, num(pos->ZHOption.*zhFields().value(n)));
            v.bjContainZhId = pos->ZHOption.bjContainZhId;
            v.zhDirectByPos = pos->ZHOption.zhDirectByPos;
            v.strZhInfoId = pos->ZHOption.strZhInfoId;
        }
    } else if (const auto *sep = dynamic_cast<const ThdgsOfSep *>(&format); sep && v.style == ThdgsBase::SepStyle) {
        v.separator = sep->FieldSeparator;
        for (auto it = sepFields().cbegin(); it != sepFields().cend(); ++it)
            v.edits.insert(it.key(), num(sep->*it.value()));
        v.qsDateTimeFmtId = sep->qsDateTimeFmtId;
        v.zzDateTimeFmtId = sep->zzDateTimeFmtId;
        v.durationFmtId = sep->durationFmtId;
    }
    return v;
}

// The target's own style decides the branch; values.style is not consulted. False means that class
// and style did not match and nothing was written. Members are written as their texts are read, so
// when strictInt throws, the ones before it already hold their new values.
bool HdgsEditRules::ReadValues(ThdgsBase &target, const HdgsEditorValues &values, bool interactive)
{
    const auto value = [&](const QString &name) {
        const QString text = values.edits.value(name);
        const int fallback = fallbackOf(name);
        // Without interactive nothing throws: a blank EditZhuJiaoFrom reads as 0 and a blank
        // EditMiaoMultiply as 1. With it, the blank EditZhuJiaoFrom raises the strictInt
        // exception, while EditMiaoMultiply still falls back to 1. An edit missing from the map
        // counts as blank.
        if (!interactive)
            return toIntOr(text, fallback < 0 ? 0 : fallback);
        return fallback < 0 ? strictInt(text) : toIntOr(text, fallback);
    };
    if (auto *pos = dynamic_cast<ThdgsOfPos *>(&target); pos && target.HdFieldExtractStyle == ThdgsBase::PosStyle) {
        const bool qs = values.startTime;
        const bool zz = values.endTime;
        pos->BContainHDQSSJ = qs;
        pos->BContainHDZZSJ = zz;
        pos->BContainZH = values.account;
        const auto read = [&](const QStringList &names) {
            for (const QString &n : names)
                pos->*posFields().value(n) = value(n);
        };
        read(kIdEdits);
        // A group that is switched off is not read, so the target keeps the numbers it had there
        // and an empty edit in that group cannot raise an exception.
        if (qs)
            read(kStartEdits);
        if (zz)
            read(kEndEdits);
        if (!(qs && zz))
            read(kDurationEdits);
        if (pos->BContainZH) {
            for (const QString &n : kAccountEdits)
                pos->ZHOption.*zhFields().value(n) = value(n);
            pos->ZHOption.bjContainZhId = values.bjContainZhId;
            pos->ZHOption.zhDirectByPos = values.zhDirectByPos;
            pos->ZHOption.strZhInfoId = values.strZhInfoId;
        }
        return true;
    }
    if (auto *sep = dynamic_cast<ThdgsOfSep *>(&target); sep && target.HdFieldExtractStyle == ThdgsBase::SepStyle) {
        sep->FieldSeparator = values.separator;
        // Separator columns are read leniently even when interactive is set: unreadable text
        // becomes 0 instead of an exception. The time and account switches in values are not used
        // in this branch.
        for (auto it = sepFields().cbegin(); it != sepFields().cend(); ++it)
            sep->*it.value() = toIntOr(values.edits.value(it.key()), 0);
        sep->qsDateTimeFmtId = values.qsDateTimeFmtId;
        sep->zzDateTimeFmtId = values.zzDateTimeFmtId;
        sep->durationFmtId = values.durationFmtId;
        return true;
    }
    return false;
}

// Keeps settings that exclude each other from both being nonzero. textOf must give the current
// text of any edit asked for, since a pair is judged by both its halves. Names outside the groups
// below return no effects, even when their text is blank.
HdgsEditEffects HdgsEditRules::EditChanged(const QString &name, const std::function<QString(const QString &)> &textOf)
{
    HdgsEditEffects effects;
    const QString own = textOf(name);
    const bool zeroed = own.trimmed().isEmpty();
    const auto valueOf = [&](const char *edit) {
        const QString n = QLatin1String(edit);
        // Text that is not yet a number, such as a lone minus sign, counts as 0 and therefore does
        // not reset the opposing edits.
        return n == name && zeroed ? 0 : toIntOr(textOf(n), 0);
    };
    const auto set = [&](const char *edit, const char *text) {
        effects.texts.append({QLatin1String(edit), QLatin1String(text)});
    };
    const auto zeroIfEmpty = [&] {
        if (zeroed)
            effects.texts.append({name, QStringLiteral("0")});
    };
    if (name == QLatin1String("EditbjLeftFilter")) {
        zeroIfEmpty();
        // Typing 3 here sets both info id columns to 0. Apply the two texts together before asking
        // again: with EditInfoIdFrom at 0 and EditInfoIdTo still at 5, a call for EditInfoIdFrom
        // would answer by putting EditbjLeftFilter back to 0.
        if (valueOf("EditbjLeftFilter") != 0) {
            set("EditInfoIdFrom", "0");
            set("EditInfoIdTo", "0");
        }
    } else if (name == QLatin1String("EditInfoIdFrom") || name == QLatin1String("EditInfoIdTo")) {
        zeroIfEmpty();
        if (valueOf("EditInfoIdFrom") != 0 || valueOf("EditInfoIdTo") != 0)
            set("EditbjLeftFilter", "0");
    } else if (name == QLatin1String("EditZhInfoIdFrom") || name == QLatin1String("EditZhInfoIdTo")) {
        zeroIfEmpty();
        // One nonzero column is enough to choose the account id columns, which excludes both
        // switches. The toggle methods below do the reverse and set these columns to 0.
        if (valueOf("EditZhInfoIdFrom") != 0 || valueOf("EditZhInfoIdTo") != 0) {
            effects.clearBjContainZhId = true;
            effects.clearZhDirectByPos = true;
            effects.enableStrZhInfoId = true;
        }
    } else if (name == QLatin1String("EditZhInBjLeft")) {
        zeroIfEmpty();
        // The account is given either by this value or by the EditZhangHao columns, so a nonzero
        // value on one side clears the other.
        if (valueOf("EditZhInBjLeft") != 0) {
            set("EditZhangHaoFrom", "0");
            set("EditZhangHaoTo", "0");
        }
    } else if (name == QLatin1String("EditZhangHaoFrom") || name == QLatin1String("EditZhangHaoTo")) {
        zeroIfEmpty();
        if (valueOf("EditZhangHaoFrom") != 0 || valueOf("EditZhangHaoTo") != 0)
            set("EditZhInBjLeft", "0");
    }
    return effects;
}

namespace {

// A switch that finds the account another way, turned on: the account id columns go to 0.
HdgsEditEffects idColumnsCleared()
{
    HdgsEditEffects effects;
    effects.texts = {{QStringLiteral("EditZhInfoIdFrom"), QStringLiteral("0")},
                     {QStringLiteral("EditZhInfoIdTo"), QStringLiteral("0")}};
    return effects;
}

} // namespace

HdgsEditEffects HdgsEditRules::BjContainZhIdToggled(bool on)
{
    // Turning the switch off restores nothing; columns set to 0 earlier stay that way until the
    // operator fills them in again.
    if (!on)
        return {};
    HdgsEditEffects effects = idColumnsCleared();
    effects.clearZhDirectByPos = true;
    effects.enableStrZhInfoId = true;
    return effects;
}

HdgsEditEffects HdgsEditRules::ZhDirectByPosToggled(bool on)
{
    if (!on)
        return {};
    // Clears the id columns and the other switch as BjContainZhIdToggled does, but leaves
    // enableStrZhInfoId unset.
    HdgsEditEffects effects = idColumnsCleared();
    effects.clearBjContainZhId = true;
    return effects;
}

QString HdgsEditRules::ColumnRefusal(const QString &name, const QString &caption, const QString &text)
{
    const QString trimmed = text.trimmed();
    // An empty result means no objection. Blank text is not refused here, so it can be left to the
    // fallback or the strict conversion in ReadValues.
    if (caption.isEmpty() || trimmed.isEmpty())
        return {};
    // Digits only: a number too long for 64 bits is out of range as well.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok || value > kMaxHdColumn)
        return QStringLiteral("%1的列位置 %2 超出了 0～%3 的范围。").arg(caption, trimmed).arg(kMaxHdColumn);
    // Only the caller number's column may not be 0; in the other columns 0 is accepted. For the
    // position style just the From edit is tested.
    if (value == 0 && (name == QLatin1String("EditZjIndex") || name == QLatin1String("EditZhuJiaoFrom")))
        return NoColumnText(caption);
    return {};
}

QString HdgsEditRules::TimeSwitchRefusal(bool startTime, bool endTime)
{
    // One time alone is enough, because ReadValues then takes the duration edits as well.
    return !startTime && !endTime ? QStringLiteral("起始时间和终止时间不能同时不选!") : QString();
}

std::unique_ptr<ThdgsBase> HdgsEditRules::PreviewFormat(const ThdgsBase &edited, const HdgsEditorValues &values)
{
    std::unique_ptr<ThdgsBase> probe = CreateHdgs(edited.HdFieldExtractStyle);
    if (!probe)
        return nullptr;
    // The edited format stays untouched, as all reading goes into the probe. The style is set
    // again after Assign because ReadValues chooses its branch by it, and the lenient mode lets a
    // half-typed number through without an exception. An unknown style has already returned null.
    probe->Assign(edited);
    probe->HdFieldExtractStyle = edited.HdFieldExtractStyle;
    ReadValues(*probe, values, false);
    return probe;
}

QStringList HdgsEditRules::PreviewLines(const QString &sample, const QString &received, QString *caption)
{
    QStringList lines = sample.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString source = QStringLiteral(" 按当前设置从样例读出的字段：");
    // The received data is used only when the sample has no lines at all, and the caption changes
    // with it so that the operator knows the source.
    if (lines.isEmpty()) {
        lines = received.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() > 20)
            lines = lines.mid(lines.size() - 20);
        source = QStringLiteral(" 按当前设置从收到的数据读出的字段：");
    }
    // Splitting at the line feed leaves the carriage return of a CR LF ending in place, where it
    // would otherwise be parsed as part of the record.
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (caption)
        *caption = source;
    return lines;
}

QList<HdgsPreviewRow> HdgsEditRules::Preview(const ThdgsBase &format, const QStringList &lines)
{
    QList<HdgsPreviewRow> rows;
    rows.reserve(lines.size());
    for (const QString &line : lines) {
        // A fresh record for each line keeps fields of an earlier line from showing up in a later
        // row.
        TvlFetchedHd record;
        // Any nonzero result means the line is no record. It still gets a row, so rows and lines
        // stay in step, but with two cells instead of nine and the flag false.
        if (ParseHdLine(&format, line, record) != 0) {
            rows.append({{line, NoRecordText()}, false});
            continue;
        }
        const auto time = [](const VlDateTime &t) { return t.isEmpty() ? QString() : t.toStoredText(); };
        // The cell order is fixed: line, caller, trunk, called number, account, start, end,
        // duration, record id. A cell without a value stays as an empty text, so the later ones do
        // not move up.
        rows.append({{line, record.CallerNum, record.TrunkNum, record.CalledNum,
                      record.BAccount ? record.Account : QString(), time(record.StartDateTime),
                      time(record.EndDateTime), record.DurationText, record.RecordId},
                     true});
    }
    return rows;
}

QString HdgsEditRules::NoRecordText()
{
    return QStringLiteral("不是话单");
}

} // namespace wdorn
