/*
 * Keeps an exception's message as UTF-8 for what() and as a QString, which ExceptionMessage
 * returns without conversion.
 */
#include "platform/vlexception.h"

namespace wdorn {

Exception::Exception(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

Exception::~Exception() = default;

QString ExceptionMessage(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

} // namespace wdorn
