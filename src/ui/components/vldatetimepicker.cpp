/*
 * Keeps the picker's value in m_value and treats the inherited editor as a view of it.
 * Programmatic sets go through showValue(), which raises m_programmatic so that the editor's own
 * change signal is ignored. A user edit arrives in onControlChanged(), is merged into m_value by
 * SetDate() or SetTime(), is matched to the shown text once Loaded() was called, and is then
 * announced by changed().
 */
#include "ui/components/vldatetimepicker.h"

namespace wdorn {

namespace {
const QDateTime kEditorMin(QDate(1752, 9, 14), QTime(0, 0), Qt::UTC);
const QDateTime kEditorMax(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
} // namespace

TvlDateTimePicker::TvlDateTimePicker(QWidget *parent) : QDateTimeEdit(parent)
{
    setTimeSpec(Qt::UTC);  // wall values without zone shifts
    setDateTimeRange(kEditorMin, kEditorMax);
    setCalendarPopup(true);
    setFormat(QString());
    m_value = VlDateTime::currentDateTime();
    showValue();
    // Connected last, so showing the initial value does not reach onControlChanged().
    connect(this, &QDateTimeEdit::dateTimeChanged, this, &TvlDateTimePicker::onControlChanged);
}

void TvlDateTimePicker::setKind(TDateTimeKind kind)
{
    m_kind = kind;
    // Reapplies the stored format because an empty one resolves differently for dates and times.
    setFormat(m_format);
    setCalendarPopup(m_kind == dtkDate && m_dateMode == dmComboBox);
}

void TvlDateTimePicker::setDateMode(TDTDateMode mode)
{
    m_dateMode = mode;
    setCalendarPopup(m_kind == dtkDate && m_dateMode == dmComboBox);
}

void TvlDateTimePicker::setFormat(const QString &format)
{
    m_format = format;
    const QString shown = !format.isEmpty() ? format
        : m_kind == dtkTime                 ? QStringLiteral("HH:mm:ss")
                                            : QStringLiteral("yyyy-MM-dd");
    // Changing the format can make the editor adjust its value and signal; the flag keeps that
    // from being taken for a user edit.
    m_programmatic = true;
    setDisplayFormat(shown);
    m_programmatic = false;
    showValue(true);
}

VlDateTime TvlDateTimePicker::fromEditor(const QDateTime &dt) const
{
    return VlDateTime::fromDateTime(dt.date(), dt.time());
}

QDateTime TvlDateTimePicker::rangeMin() const
{
    // Only the date of MinDate counts, so the limit starts at midnight; rangeMax() likewise runs
    // to the last millisecond of its day.
    return m_minDate.isEmpty() ? kEditorMin : QDateTime(m_minDate.date(), QTime(0, 0), Qt::UTC);
}

QDateTime TvlDateTimePicker::rangeMax() const
{
    return m_maxDate.isEmpty() ? kEditorMax : QDateTime(m_maxDate.date(), QTime(23, 59, 59, 999), Qt::UTC);
}

void TvlDateTimePicker::showValue(bool force)
{
    // A display format without date sections pins the editor's date range to the shown date, so the
    // range is opened again before each value is shown.
    const QDateTime shown(m_value.date(), m_value.time(), Qt::UTC);
    // Callers that changed the format or limits pass force, since the range must be rebuilt even
    // when the value is the same.
    if (!force && QDateTimeEdit::dateTime() == shown)
        return;  // already shown (a change typed in the control): leave the editor's cursor alone
    m_programmatic = true;
    // The range comes before the value, because the editor would clamp a value lying outside the
    // old range.
    setDateTimeRange(rangeMin(), rangeMax());
    QDateTimeEdit::setDateTime(shown);
    // With no date section shown, the range narrows to the value's own day, and this must follow
    // setting the value.
    if (!(displayedSections() & QDateTimeEdit::DateSections_Mask))
        setDateRange(shown.date(), shown.date());
    m_programmatic = false;
}

void TvlDateTimePicker::setChecked(bool on)
{
    m_checked = on;
    update();
}

void TvlDateTimePicker::CheckEmptyDate()
{
    m_checked = false;
    update();
}

void TvlDateTimePicker::applyRange()
{
    showValue(true);
}

void TvlDateTimePicker::setMinDate(const VlDateTime &d)
{
    m_minDate = d;
    applyRange();
}

void TvlDateTimePicker::setMaxDate(const VlDateTime &d)
{
    m_maxDate = d;
    applyRange();
}

void TvlDateTimePicker::SetDateTime(const VlDateTime &value)
{
    const QDateTime dt(value.date(), value.time(), Qt::UTC);
    // Checked before m_value is assigned, so a refused value leaves the picker as it was.
    if (!dt.isValid() || dt < rangeMin() || dt > rangeMax())
        throw ECommonCalendarError(QStringLiteral("Failed to set calendar date or time"));
    m_value = value;
    showValue();
}

void TvlDateTimePicker::SetDate(const VlDateTime &value)
{
    const VlDateTime previous = m_value;
    // Joins the new date to the current time: 2024-05-03 given while 14:30 is held becomes
    // 2024-05-03 14:30.
    const VlDateTime v = VlDateTime::fromMSecs(value.datePart().msecs() + m_value.timePart().msecs());
    if (v.isEmpty())
        CheckEmptyDate();
    try {
        if (!m_minDate.isEmpty() && v.datePart() < m_minDate.datePart())
            throw EDateTimeRangeError(
                QStringLiteral("Date exceeds minimum of %1").arg(m_minDate.toString(QStringLiteral("yyyy-MM-dd"))));
        if (!m_maxDate.isEmpty() && v.datePart() > m_maxDate.datePart())
            throw EDateTimeRangeError(
                QStringLiteral("Date exceeds maximum of %1").arg(m_maxDate.toString(QStringLiteral("yyyy-MM-dd"))));
        SetDateTime(v);
    } catch (...) {
        // After a user edit the editor already shows the rejected date, so the old value has to be
        // shown again before rethrowing.
        m_value = previous;
        showValue();
        throw;
    }
}

void TvlDateTimePicker::SetTime(const VlDateTime &value)
{
    if (value.timePart() == m_value.timePart())
        return;
    const VlDateTime v = VlDateTime::fromMSecs(m_value.datePart().msecs() + value.timePart().msecs());
    if (!v.isEmpty()) {
        SetDateTime(v);
        return;
    }
    // An empty result is stored directly, bypassing the range check in SetDateTime() that could
    // throw.
    m_value = VlDateTime();
    showValue();
    if (!m_showCheckbox)
        m_checked = false;
    update();
}

void TvlDateTimePicker::SetSelectedRange(const VlDateTime &, const VlDateTime &endDate)
{
    SetDateTime(endDate);
}

void TvlDateTimePicker::Loaded()
{
    m_loaded = true;
}

void TvlDateTimePicker::CommitPickerText()
{
    const QString shown = text();
    const QString fmt = displayFormat();
    VlDateTime v;
    if (m_kind == dtkTime) {
        const QTime t = QTime::fromString(shown, fmt);
        if (!t.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(shown));
        // Parts absent from the format become zero: 14:30:45 shown as "HH:mm" is committed as
        // 14:30:00. The date is kept.
        v = VlDateTime::fromMSecs(m_value.datePart().msecs() + t.msecsSinceStartOfDay());
    } else {
        const QDate d = QDate::fromString(shown, fmt);
        if (!d.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(shown));
        v = VlDateTime::fromDateTime(d, m_value.time());
    }
    // Reached only after a successful parse, so bad text leaves the value untouched.
    m_value = v;
}

void TvlDateTimePicker::onControlChanged(const QDateTime &dt)
{
    if (m_programmatic)
        return;
    const VlDateTime edited = fromEditor(dt);
    try {
        // With the check box shown, the edit replaces date and time together; otherwise only the
        // part matching the kind is merged.
        if (m_showCheckbox)
            m_value = edited;
        else if (m_kind == dtkTime)
            SetTime(edited);
        else
            SetDate(edited);
        // Runs before the signal so that listeners read a value agreeing with the text.
        if (m_loaded)
            CommitPickerText();
    } catch (const std::exception &) {
        // The editor's range keeps typed values inside MinDate ... MaxDate, so this is not expected;
        // the previous value has been restored and no change is signalled.
        return;
    }
    emit changed(this);
}

} // namespace wdorn
