/*
 * Keeps the message twice: as UTF-8 for what(), and unchanged as a QString.
 */
#include "app/vlexception.h"

namespace wdorn {

Exception::Exception(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

Exception::~Exception() = default;

} // namespace wdorn
