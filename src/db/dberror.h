#pragma once
// Exceptions of the database layer. Every one carries the message shown to the operator.
#include <QString>
#include <stdexcept>

namespace wdorn {

class EvlDbError : public std::runtime_error {
public:
    explicit EvlDbError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The network-edition connection could not be opened when the connection module was created.
class EConnSqlServer : public EvlDbError {
public:
    using EvlDbError::EvlDbError;
};

} // namespace wdorn
