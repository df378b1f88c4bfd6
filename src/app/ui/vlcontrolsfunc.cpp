/*
 * Supports edit boxes and forms: reading typed dates, keeping a coloured log short, filtering
 * numeric input and fitting forms and panels to their space. Key presses go through the event
 * filter to FilterNumericKey, which gives its verdict by zeroing the key, not by its return value.
 * The screen lookup is kept apart from the placement arithmetic, which works on plain rectangles.
 */
#include "app/ui/vlcontrolsfunc.h"

#include <QFontMetrics>

#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace wdorn {

void CommitPickerText(QDateTimeEdit *picker)
{
    if (!picker)
        return;
    const QString text = picker->text();
    const QDateTime value = QDateTime::fromString(text, picker->displayFormat());
    if (!value.isValid())
        throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(text));
    // Only the parts on display are set. With a date-only format the parsed value has the time
    // 00:00, so setting it whole would wipe the time the picker holds.
    const auto sections = picker->displayedSections();
    const bool hasDate = sections & QDateTimeEdit::DateSections_Mask;
    const bool hasTime = sections & QDateTimeEdit::TimeSections_Mask;
    if (hasDate && hasTime)
        picker->setDateTime(value);
    else if (hasDate)
        picker->setDate(value.date());
    else
        picker->setTime(value.time());
}

void AddRichEditLine(QTextEdit *edit, const QString &text, const QColor &color, int maxLines)
{
    if (!edit)
        return;
    QTextDocument *doc = edit->document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    auto lines = [doc] { return doc->isEmpty() ? 0 : doc->blockCount(); };
    // An empty document still has one block, so it is counted as 0 lines. With 5 lines and
    // maxLines 3, two are removed here and the append makes 4; a negative maxLines works as 0.
    while (lines() > qMax(0, maxLines)) {
        QTextCursor first(doc->firstBlock());
        if (doc->blockCount() > 1)
            first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        else
            first.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
        if (doc->blockCount() == 1 && doc->firstBlock().text().isEmpty())
            break;
    }
    const bool empty = doc->isEmpty();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(color);
    if (!empty)
        cursor.insertBlock();
    cursor.insertText(text, format);
    cursor.endEditBlock();
    edit->setTextCursor(cursor);
    if (QScrollBar *bar = edit->verticalScrollBar())
        bar->setValue(bar->maximum());
}

bool FilterNumericKey(QObject *sender, QChar &key, int decimals)
{
    const char16_t k = key.unicode();
    const bool digit = k >= u'0' && k <= u'9';
    if (!digit && k != u'.' && k != u'-' && k != 8 && k != 13) {
        key = QChar(0);
        return false;
    }
    auto *edit = qobject_cast<QLineEdit *>(sender);
    if (!edit)
        return false;
    const QString text = edit->text().trimmed();
    if ((k == u'.' && text.contains(u'.')) || (k == u'-' && text.contains(u'-'))) {
        key = QChar(0);
        return false;
    }
    const int caret = edit->cursorPosition();
    // For "12.34" and 2 decimals the point is at index 2 and 5 - 2 - 1 = 2 digits follow it, so
    // another is refused. A digit typed before the end is not held to the limit.
    if (digit && caret == text.size()) {
        const qsizetype point = text.indexOf(u'.');
        if (point >= 0 && text.size() - point - 1 >= decimals) {
            key = QChar(0);
            QApplication::beep();
            return true;
        }
    }
    const qsizetype minus = text.indexOf(u'-');
    if (digit && minus >= 0 && caret <= minus) {
        key = QChar(0);
        return false;
    }
    // "125" with the caret at 2 becomes "-125" with the caret at 3, so the caret stays between the
    // same digits.
    if (k == u'-' && minus < 0) {
        edit->setText(u'-' + edit->text());
        edit->setCursorPosition(caret + 1);
        key = QChar(0);
    }
    return false;
}

TvlNumericKeyFilter::TvlNumericKeyFilter(int decimals, QObject *parent) : QObject(parent), m_decimals(decimals) {}

TvlNumericKeyFilter *TvlNumericKeyFilter::install(QWidget *edit, int decimals)
{
    auto *filter = new TvlNumericKeyFilter(decimals, edit);
    edit->installEventFilter(filter);
    return filter;
}

bool TvlNumericKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    if (keyEvent->text().isEmpty())
        return false;  // arrows, function keys
    // Ctrl+C and Ctrl+A can carry control characters as text, which the filter would swallow.
    if (keyEvent->matches(QKeySequence::Copy) || keyEvent->matches(QKeySequence::SelectAll))
        return false;
    QChar key = keyEvent->text().at(0);
    FilterNumericKey(watched, key, m_decimals);
    // True stops the event here. A '-' that the filter has already put in must stop too, or the
    // box would insert it again.
    return key.isNull();
}

QPoint PlaceRectInWorkArea(QPoint point, QSize formSize, int anchorHeight, const QRect &workArea)
{
    // x + width is one past the last column, unlike QRect::right(), so a form may end exactly on
    // the edge.
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    int x = point.x();
    int y = point.y();
    // With bottom 1040, a 300 high form at y 900 and a 20 high anchor, the form goes to 900 - 300
    // - 20 = 580.
    if (y + formSize.height() > bottom)
        y = y - formSize.height() - anchorHeight;
    if (x + formSize.width() > right)
        x = right - formSize.width();
    // Done after the right-edge shift, so a form wider than the area keeps its left edge in view.
    x = qMax(x, workArea.x());
    y = qMax(y, workArea.y());
    if (y > bottom)
        y = bottom - formSize.height();
    return {x, y};
}

void PlaceFormInWorkArea(QWidget *form, QPoint &point, const QRect &anchor)
{
    if (!form)
        return;
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = form->screen();
    if (screen)
        point = PlaceRectInWorkArea(point, form->frameGeometry().size(), anchor.height(), screen->availableGeometry());
    form->move(point);
}

int FitPanelWidth(const QFont &font, int designWidth, const QString &longestText, int margin)
{
    return qMax(designWidth, QFontMetrics(font).horizontalAdvance(longestText) + margin);
}

} // namespace wdorn
