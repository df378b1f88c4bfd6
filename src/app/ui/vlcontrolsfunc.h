#pragma once
// Helpers for edit controls and forms that many forms share. Main thread only.
#include "app/vltemplate.h"

#include <QChar>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

class QDateTimeEdit;
class QTextEdit;
class QWidget;

namespace wdorn {

// Sets the picker's value from the text it shows, read with its display format, so that a date typed
// by hand takes effect before the form reads the value. Nothing for null. Raises Exception
// "'<text>' is not a valid date and time" when the text cannot be read.
void CommitPickerText(QDateTimeEdit *picker);

// Deletes first lines while more than maxLines remain, appends text as a new line in the colour and
// scrolls to the bottom: at most maxLines + 1 lines afterwards.
void AddRichEditLine(QTextEdit *edit, const QString &text, const QColor &color, int maxLines);

// Key filter of numeric edit boxes. key is set to 0 when it is swallowed. Admitted: digits, '.', '-',
// backspace and return (the arrow keys reach the box as key events, not characters, and are never
// filtered). For a QLineEdit sender: a second '.' or '-' is swallowed; a digit typed at the end of a
// text that already has `decimals` decimals is swallowed with a beep; a digit typed in front of the
// '-' is swallowed; a '-' typed into a text without one is put in front of the text, the caret moves
// one place right, and the key is swallowed. Returns true when it beeped.
bool FilterNumericKey(QObject *sender, QChar &key, int decimals);

// Event filter applying FilterNumericKey to the key presses of the edit boxes it is installed on.
class TvlNumericKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit TvlNumericKeyFilter(int decimals, QObject *parent = nullptr);
    // Installs a filter (owned by the edit) on a line edit.
    static TvlNumericKeyFilter *install(QWidget *edit, int decimals);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_decimals;
};

// Moves the form to point, kept inside the work area of its screen: below the anchor when it fits,
// else above it (point.y - form height - anchor height); never past the right or bottom edge. point
// receives the position used.
void PlaceFormInWorkArea(QWidget *form, QPoint &point, const QRect &anchor);
// The position rule alone, for a form of the given size in the given work area.
QPoint PlaceRectInWorkArea(QPoint point, QSize formSize, int anchorHeight, const QRect &workArea);

// A panel width given in Windows pixels, widened when the text it must hold does not fit in the
// font used here (margin: the pixels of frame and padding around the text).
int FitPanelWidth(const QFont &font, int designWidth, const QString &longestText, int margin);

// Fills a combo box with the entries of a keyed list, each entry's object as item data. The combo
// box does not own the objects: clear it before the list is cleared or destroyed.
template <class T>
void AssignToComboBox(const TvlStrItems<T> &items, QComboBox *combo)
{
    combo->clear();
    for (int i = 0; i < items.Count(); ++i)
        combo->addItem(items.List.Strings(i), QVariant::fromValue(static_cast<void *>(items.GetItem(i))));
}

} // namespace wdorn
