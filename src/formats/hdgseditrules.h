#pragma once
// The record-format editor's rules without its widgets: which edit holds which value of a format,
// how the edits depend on each other, what the editor refuses before saving, and the preview of
// the values a format reads from sample lines. The editor window keeps layout and wiring and asks
// this class.
#include "formats/vlhdgsclasses.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace wdorn {

// What the editor's controls hold: its check boxes, combo boxes and the texts of its column and
// index edits by control name (EditZhuJiaoFrom, EditZjIndex, ...).
struct HdgsEditorValues {
    int style = ThdgsBase::PosStyle;
    bool startTime = true;          // CheckBoxHDQSSJ
    bool endTime = false;           // CheckBoxHDZZSJ
    bool account = false;           // CheckBoxBContainZH
    bool bjContainZhId = false;     // CheckBoxBjContainZhId
    bool zhDirectByPos = true;      // CheckBoxZhDirectByPos
    QString strZhInfoId;            // EditStrZhInfoId
    QString separator;              // EditSeparator
    int qsDateTimeFmtId = 0;
    int zzDateTimeFmtId = 0;
    int durationFmtId = 0;
    QHash<QString, QString> edits;
};

// What a change of one control does to the others, in the order the editor applies it.
struct HdgsEditEffects {
    QList<std::pair<QString, QString>> texts;  // edit name, new text
    bool clearBjContainZhId = false;
    bool clearZhDirectByPos = false;
    bool enableStrZhInfoId = false;
};

// One row of the preview: the line and the values read from it, or the line and "不是话单".
struct HdgsPreviewRow {
    QStringList cells;
    bool parsed = false;
};

class HdgsEditRules {
public:
    // The column edits of the positional kind, in the editor's order (the account's last).
    static const QStringList &PosEditNames();
    static const QStringList &AccountEditNames();
    // The index edits of the separated kind.
    static const QStringList &SepEditNames();

    // The controls showing format (edits of the groups its switches leave out stay absent).
    static HdgsEditorValues ValuesOf(const ThdgsBase &format);
    // Reads values into target, a format of values.style; interactive: strict conversions that
    // raise with their message (the save), else every unreadable number is 0 (the preview).
    // False when target is not of that kind.
    static bool ReadValues(ThdgsBase &target, const HdgsEditorValues &values, bool interactive);

    // The edit name changed to its text (textOf gives every edit's text): an empty number becomes
    // 0, and a field found one way clears the other ways of finding it.
    static HdgsEditEffects EditChanged(const QString &name, const std::function<QString(const QString &)> &textOf);
    // The account id inside the called number, or the account by position, switched.
    static HdgsEditEffects BjContainZhIdToggled(bool on);
    static HdgsEditEffects ZhDirectByPosToggled(bool on);

    // Why the column edit name, captioned caption, cannot hold text ("" when it can, or when the
    // edit is no column edit or empty).
    static QString ColumnRefusal(const QString &name, const QString &caption, const QString &text);
    // Why a positional format with these time switches cannot be saved ("" when it can).
    static QString TimeSwitchRefusal(bool startTime, bool endTime);

    // The format the preview parses with: edited with the controls' values read leniently.
    static std::unique_ptr<ThdgsBase> PreviewFormat(const ThdgsBase &edited, const HdgsEditorValues &values);
    // The sample lines, or else the last 20 received ones; caption: what the preview shows.
    static QStringList PreviewLines(const QString &sample, const QString &received, QString *caption);
    // The rows of the preview of lines under format.
    static QList<HdgsPreviewRow> Preview(const ThdgsBase &format, const QStringList &lines);
    // The text of a preview row whose line is no record.
    static QString NoRecordText();
};

} // namespace wdorn
