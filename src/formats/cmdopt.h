#pragma once
// Command templates of one exchange: the commands that start, acknowledge and stop the record
// output, the extension service templates, the two pauses and the send style.
#include <QString>

namespace wdorn {

class TCmdOpt {
public:
    enum SendStyle { ByteTemplate = 0, TextTemplate = 1 };

    TCmdOpt() = default;
    TCmdOpt(const TCmdOpt &) = default;
    TCmdOpt &operator=(const TCmdOpt &) = default;

    // Both intervals, the nine texts (with case) and the send style.
    bool operator==(const TCmdOpt &other) const = default;

    int chrInterval = 0;  // ms after each byte of a byte template
    int cmdInterval = 0;  // least ms between two commands
    QString cmdBeginSendHd;
    QString cmdRequestHD;
    QString cmdStopSendHd;
    QString cmdCallRightFormat;
    QString cmdWakeCallFormat;
    QString cmdFreeDisturbFormat;
    QString cmdCloseFreeDisturbFmt;
    QString cmdLockPhoneFormat;
    QString cmdUnlockPhoneFormat;
    int cmdSendStyle = ByteTemplate;
};

// A service template counts as present when it is not empty once blanks and control characters
// are trimmed from both ends.
bool IsTemplatePresent(const QString &text);

// Trims characters up to and including the blank (code 32) from both ends.
QString TrimControls(const QString &text);

} // namespace wdorn
