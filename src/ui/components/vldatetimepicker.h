#pragma once
// TvlDateTimePicker: the date or time picker of the query and statistics forms ("HH:mm:ss" for the
// call duration and the time of day). It accepts the empty (zero) date-time without raising, keeps
// the time when the date changes and the date when the time changes, brings its value in line with
// the text shown before the change signal, and signals each change exactly once.
#include "platform/vldatetime.h"

#include <QDateTimeEdit>
#include <stdexcept>

namespace wdorn {

enum TDateTimeKind { dtkDate = 0, dtkTime = 1 };
enum TDTDateMode { dmComboBox = 0, dmUpDown = 1 };

class ECommonCalendarError : public std::runtime_error {
public:
    explicit ECommonCalendarError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
// A date outside MinDate ... MaxDate.
class EDateTimeRangeError : public std::runtime_error {
public:
    explicit EDateTimeRangeError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
// Text that is not a date or time.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class TvlDateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit TvlDateTimePicker(QWidget *parent = nullptr);

    TDateTimeKind Kind() const { return m_kind; }
    void setKind(TDateTimeKind kind);
    TDTDateMode DateMode() const { return m_dateMode; }
    void setDateMode(TDTDateMode mode);
    // Display format; empty gives "yyyy-MM-dd" for dates and "HH:mm:ss" for times.
    QString Format() const { return m_format; }
    void setFormat(const QString &format);

    VlDateTime DateTime() const { return m_value; }
    VlDateTime Date() const { return m_value.datePart(); }
    VlDateTime Time() const { return m_value.timePart(); }
    // The date of value with the current time of day; 0 empties the picker (Checked cleared) and is
    // never an error. Out of MinDate ... MaxDate: the previous value stays and EDateTimeRangeError.
    void SetDate(const VlDateTime &value);
    // The time of day of value on the current date; nothing when the time is unchanged.
    void SetTime(const VlDateTime &value);
    // ECommonCalendarError "Failed to set calendar date or time" when the control refuses the value.
    void SetDateTime(const VlDateTime &value);
    // A picker has no multi-selection: the end date becomes the value.
    void SetSelectedRange(const VlDateTime &date, const VlDateTime &endDate);

    bool Checked() const { return m_checked; }
    void setChecked(bool on);
    bool ShowCheckbox() const { return m_showCheckbox; }
    void setShowCheckbox(bool on) { m_showCheckbox = on; }
    VlDateTime MinDate() const { return m_minDate; }
    void setMinDate(const VlDateTime &d);
    VlDateTime MaxDate() const { return m_maxDate; }
    void setMaxDate(const VlDateTime &d);

    // Called once the form has built the picker: from then on the shown text is committed to the
    // value before the change signal. A picker that is never loaded signals without the commit.
    void Loaded();
    bool isLoaded() const { return m_loaded; }
    // Sets the value from the text shown; EConvertError when the text is not a date or time.
    void CommitPickerText();
    // Never raises: clears Checked and repaints.
    void CheckEmptyDate();

signals:
    // One signal per change made in the control (OnChange); programmatic sets do not signal.
    void changed(QObject *sender);

private:
    void onControlChanged(const QDateTime &dt);
    void showValue(bool force = false);
    void applyRange();
    QDateTime rangeMin() const;
    QDateTime rangeMax() const;
    VlDateTime fromEditor(const QDateTime &dt) const;

    TDateTimeKind m_kind = dtkDate;
    TDTDateMode m_dateMode = dmComboBox;
    QString m_format;
    VlDateTime m_value;
    VlDateTime m_minDate;
    VlDateTime m_maxDate;
    bool m_checked = true;
    bool m_showCheckbox = false;
    bool m_loaded = false;
    bool m_programmatic = false;
};

} // namespace wdorn
