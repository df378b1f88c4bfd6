#pragma once
// The program's exception class: an error that carries a message. Callers that add context catch it,
// prefix their own text and raise a new one; the application's handler shows the message.
#include <QString>
#include <stdexcept>

namespace wdorn {

class Exception;

// The text of any exception: the program's own exceptions give their message, others what() (UTF-8).
QString ExceptionMessage(const std::exception &e);

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString &message);
    ~Exception() override;

    QString message() const { return m_message; }

private:
    QString m_message;
};

// Raised by the low-level classes (critical section, byte buffer) where the old code threw a bare
// text; it derives from Exception so that every handler of the program catches it.
class EvlLowLevelError : public Exception {
public:
    using Exception::Exception;
};

} // namespace wdorn
