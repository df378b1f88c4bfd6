#pragma once
// The operation log: which modules of the program were opened and closed, when, and by which
// operator. Each module owns one TTraceInfo (CreateTraceInfo in its constructor): it writes the
// opening line when made and the closing line when its owner destroys it.
//
// File: <per-user data folder>/<program name>.log, UTF-16LE with the byte-order mark FF FE, lines
// ended by CR LF, opened and closed for every line, cut to its newer half (through "tmpLog.log")
// whenever a closing line finds it at 1,048,576 bytes or more.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace wdorn {

// Owner kinds beyond the application and forms are told by a dynamic property on the owner, set by
// the data-module and report base classes: kTraceKindProperty = "dataModule" or "report" (a report
// also sets kReportTitleProperty).
inline constexpr char kTraceKindProperty[] = "wdornTraceKind";
inline constexpr char kReportTitleProperty[] = "wdornReportTitle";

class TTraceInfo : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTrimThreshold = 1048576;
    static constexpr qint64 kCopyBlock = 65536;

    explicit TTraceInfo(QObject *owner);
    ~TTraceInfo() override;

    QString ModuleText() const { return m_moduleText; }
    QString LogFilePath() const { return m_logPath; }

    // Clears the list and fills it with the log's lines, each with its CR LF; a last line without
    // LF is left out; the byte-order mark is the first character of the first entry.
    void LoadLines(QStringList &lines) const;

    static QString MakeModuleText(const QObject *owner);
    QString MakeEnterLine() const;
    QString MakeExitLine() const;
    void AppendLine(const QString &line) const;
    void TrimLog(qint64 threshold) const;

    // The log of the running program.
    static QString DefaultLogPath();
    // The operator column: the trimmed name of the logged-in operator in 20 characters and a
    // comma, or 20 hyphens when nobody is logged in.
    static QString OperatorColumn();

    // Name of the logged-in operator for the log ("" when nobody is logged in or the connection
    // data module does not exist). Default: the operators subsystem's logged-in name.
    using OperatorSource = std::function<QString()>;
    static void SetOperatorSource(OperatorSource source);

private:
    QString m_moduleText;
    QString m_logPath;
    bool m_hasOwner;
};

// Made as a child of owner (which frees it); with a null owner only CR LF is written and the
// caller owns the object.
TTraceInfo *CreateTraceInfo(QObject *owner);

// The operation-log lines of a data module ("数据模块."): marks the owner and makes its TTraceInfo.
TTraceInfo *CreateDataModuleTraceInfo(QObject *module);

// The same file operations on any log path (the machine-log window and tests use them).
void AppendTraceLine(const QString &logPath, const QString &line);
void TrimTraceLog(const QString &logPath, qint64 threshold);
QStringList LoadTraceLines(const QString &logPath);

} // namespace wdorn
