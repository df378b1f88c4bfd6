#pragma once
// The message window "通讯状态": the coloured, scrolling log in which the worker threads report what
// happens on the link to the exchange. One instance (frmCommInfo), made on demand by its first host
// (the live screen embeds it, the record-format editor floats it) and registered as the target of
// PostCommInfo. Reports from any thread arrive as queued calls carrying copies of their text.
#include "acquisition/commnotify.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QTextEdit;
class QLabel;

namespace wdorn {

class TfrmCommInfo : public QWidget, public CommInfoWindow {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 100;
    static inline const QString kSeparator = QString(34, u'-');

    explicit TfrmCommInfo(QWidget *parent = nullptr);
    ~TfrmCommInfo() override;

    QWidget *PanelTitle() const { return m_panelTitle; }
    QTextEdit *RichEditMsg() const { return m_edit; }

    // Adds one entry: "更新时间：" + date-time, the text and the separator, all in the colour
    // (0x00BBGGRR); trims the oldest lines first while 100 or more are held; scrolls to the end.
    Q_INVOKABLE void ShowCommInfo(const QString &text, quint32 colour);
    void ScrollToBottom();
    // PostCommInfo of the workers arrives here (main thread, queued).
    void AddCommInfo(const QString &text, quint32 colour) override { ShowCommInfo(text, colour); }

    // The log's lines and the colour of one (tests, hosts).
    QStringList Lines() const;
    QColor LineColor(int line) const;

private:
    QLabel *m_panelTitle;
    QTextEdit *m_edit;
};

// The one instance; null until made.
TfrmCommInfo *frmCommInfo();
// Makes the one instance when missing (parentless, hidden) and returns it.
TfrmCommInfo *EnsureCommInfoForm();

// A report for the message window from any thread: copied and queued to the main thread; dropped
// when no message window exists when it arrives.
void PostCommInfoLine(const QString &text, quint32 colour);

} // namespace wdorn
