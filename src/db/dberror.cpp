#include "db/dberror.h"

namespace wdorn {

EvlDbError::EvlDbError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

} // namespace wdorn
