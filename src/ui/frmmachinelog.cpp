#include "ui/frmmachinelog.h"

#include "app/traceinfo.h"
#include "platform/ui/waitcursor.h"
#include "ui/vendorfields.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace wdorn {

namespace {

// The log's columns are padded by characters, so a Chinese operator name or module kind pushes the
// rest of its line to the right. For display, each line's operator and module-kind columns end at
// a tab instead, and the tab stops sit past the widest of each column (the file is unchanged).
QString alignLogColumns(const QStringList &lines, const QFontMetrics &fm, QTextOption &option)
{
    static const QRegularExpression line(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, )(.{20},|-{20})(进入|退出)(.*)$"));
    struct Row {
        QString first, second, rest;
        bool split = false;
    };
    QList<Row> rows;
    int firstWidth = 0;
    int secondWidth = 0;
    for (const QString &text : lines) {
        Row row;
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch()) {
            const QString module = m.captured(4);
            row.first = m.captured(1) + m.captured(2).trimmed();
            row.second = m.captured(3) + module.left(16).trimmed();
            row.rest = module.mid(16);
            row.split = true;
            firstWidth = std::max(firstWidth, fm.horizontalAdvance(row.first));
            secondWidth = std::max(secondWidth, fm.horizontalAdvance(row.second));
        } else {
            row.first = text;
        }
        rows.append(row);
    }
    const qreal gap = fm.horizontalAdvance(QStringLiteral("  "));
    option.setTabs({QTextOption::Tab(firstWidth + gap, QTextOption::LeftTab),
                    QTextOption::Tab(firstWidth + secondWidth + 2 * gap, QTextOption::LeftTab)});
    QStringList shown;
    for (const Row &row : rows)
        shown << (row.split ? row.first + QLatin1Char('\t') + row.second + QLatin1Char('\t') + row.rest : row.first);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

TfrmMachineLog::TfrmMachineLog(QWidget *owner) : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMachineLog"));
    setWindowTitle(QStringLiteral("操作日志"));
    setSizeGripEnabled(true);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    m_memo->setFont(f);
    SetNavyText(m_memo);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_memo);
    resize(640, 420);

    // The viewer's own opening line is written first, so it is the last line shown.
    TTraceInfo *trace = CreateTraceInfo(this);
    WaitCursor wait;
    QStringList lines;
    if (trace)
        trace->LoadLines(lines);
    QString text = lines.join(QString());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QTextOption option = m_memo->document()->defaultTextOption();
    text = alignLogColumns(text.split(QLatin1Char('\n')), QFontMetrics(m_memo->font()), option);
    m_memo->document()->setDefaultTextOption(option);
    m_memo->setPlainText(text);
    m_memo->moveCursor(QTextCursor::End);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

} // namespace wdorn
