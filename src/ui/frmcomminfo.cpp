/*
 * Keeps the coloured message log and the way into it from other threads. PostCommInfoLine copies a
 * report and queues it to the main thread, where ShowCommInfo trims the oldest lines, appends the
 * entry and sets the scroll position. The first window made records itself in g_commInfo, which
 * frmCommInfo, EnsureCommInfoForm and the queued reports all read. Each text block of the document
 * is one log line, so trimming, Lines and LineColor count in blocks.
 */
#include "ui/frmcomminfo.h"

#include "app/vlappbase.h"
#include "platform/mainthread.h"
#include "ui/components/syscolors.h"

#include <QDateTime>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace wdorn {

namespace {
// A QPointer, so it turns null by itself when the window is deleted by its parent.
QPointer<TfrmCommInfo> g_commInfo;
}

TfrmCommInfo::TfrmCommInfo(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TfrmCommInfo"));
    setWindowTitle(QStringLiteral("通讯状态"));
    setWindowFlags(windowFlags() | Qt::Tool);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    resize(345, 266);

    m_panelTitle = new QLabel(QStringLiteral("通讯状态"), this);
    m_panelTitle->setObjectName(QStringLiteral("PanelTitle"));
    m_panelTitle->setFixedHeight(25);
    m_panelTitle->setAlignment(Qt::AlignCenter);
    m_panelTitle->setAutoFillBackground(true);

    m_edit = new QTextEdit(this);
    m_edit->setObjectName(QStringLiteral("RichEditMsg"));
    m_edit->setReadOnly(true);
    // The log is only appended to and trimmed: an undo history would keep every line ever shown.
    m_edit->setUndoRedoEnabled(false);
    m_edit->setLineWrapMode(QTextEdit::NoWrap);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont ef(QStringLiteral("宋体"));
    ef.setPixelSize(12);
    m_edit->setFont(ef);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, tcolorToQColor(clTeal));
    pal.setColor(QPalette::Text, Qt::white);
    m_edit->setPalette(pal);
    // The log starts with one empty line.
    m_edit->setPlainText(QString());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panelTitle);
    layout->addWidget(m_edit, 1);

    // A further window does not replace the first one here.
    if (!g_commInfo)
        g_commInfo = this;
    SetCommInfoWindow(this);
}

TfrmCommInfo::~TfrmCommInfo()
{
    if (g_commInfo == this)
        g_commInfo = nullptr;
    SetCommInfoWindow(nullptr);
}

void TfrmCommInfo::ShowCommInfo(const QString &text, quint32 colour)
{
    const QColor color = colorrefToQColor(colour);
    const QString header = QStringLiteral("更新时间：") + AppDateTimeToText(QDateTime::currentDateTime());
    QTextDocument *doc = m_edit->document();
    QTextCursor cursor(doc);
    // Groups trimming and appending into one change of the document, so the view is not laid out
    // again for each line.
    cursor.beginEditBlock();
    // Trim one line at a time while 100 or more are held.
    while (doc->blockCount() >= kMaxLines) {
        // The selection runs to the start of the next block and so includes the line break;
        // removing only the text would leave an empty block and the count would not fall.
        QTextCursor first(doc->firstBlock());
        if (!first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
            break;
        first.removeSelectedText();
    }
    // The limit is checked before appending, so the log may exceed it afterwards: 99 lines plus a
    // three-line entry make 102, and the next call trims three.
    QTextCharFormat fmt;
    fmt.setForeground(color);
    cursor.movePosition(QTextCursor::End);
    // The entry's lines; line breaks inside the text become further lines.
    QString body = text;
    // The pair goes first; otherwise "\r\n" would become two breaks and leave an empty line.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QStringList lines = QStringList{header} + body.split(u'\n') + QStringList{kSeparator};
    for (const QString &line : lines) {
        // The break comes before the line, so the last line has none after it and the log's
        // initial empty line stays on top until trimmed.
        cursor.insertBlock();
        cursor.insertText(line, fmt);
    }
    cursor.endEditBlock();
    ScrollToBottom();
    // An entry taller than the window (a failure with its SQL statement) shows its beginning: the
    // sentence that says what happens, the details below it.
    const QTextBlock head = doc->findBlockByNumber(doc->blockCount() - int(lines.size()));
    // The head is the entry's first block, counted back from the end: with 102 blocks and 3 lines
    // it is number 99, counting from 0.
    if (head.isValid()) {
        const int top = int(doc->documentLayout()->blockBoundingRect(head).top());
        QScrollBar *bar = m_edit->verticalScrollBar();
        // Only scrolls back up. When the entry fits, its head already lies below the top edge and
        // the view stays at the end.
        if (bar->value() > top)
            bar->setValue(top);
    }
}

void TfrmCommInfo::ScrollToBottom()
{
    QScrollBar *bar = m_edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QStringList TfrmCommInfo::Lines() const
{
    QStringList out;
    for (QTextBlock b = m_edit->document()->firstBlock(); b.isValid(); b = b.next())
        out.append(b.text());
    return out;
}

QColor TfrmCommInfo::LineColor(int line) const
{
    const QTextBlock b = m_edit->document()->findBlockByNumber(line);
    if (!b.isValid())
        return {};
    // The colour of the first piece of text counts. An empty line has no fragment and, like a
    // number out of range, gives an invalid colour.
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (frag.isValid())
            return frag.charFormat().foreground().color();
    }
    return {};
}

TfrmCommInfo *frmCommInfo()
{
    return g_commInfo;
}

TfrmCommInfo *EnsureCommInfoForm()
{
    // The constructor stores the new window in g_commInfo, so the result of new is not needed
    // here.
    if (!g_commInfo)
        new TfrmCommInfo(nullptr);
    return g_commInfo;
}

void PostCommInfoLine(const QString &text, quint32 colour)
{
    // The lambda holds its own copies, since the caller's string may be gone when it runs. The
    // window is looked up at that moment, on the main thread, so one closed in the meantime is not
    // touched.
    postToMain([text, colour] {
        if (TfrmCommInfo *w = g_commInfo)
            w->ShowCommInfo(text, colour);
    });
}

} // namespace wdorn
