/*
 * Holds the parts of the container templates that do not depend on the element type: logging, the
 * index exception and a message text.
 */
#include "app/vltemplate.h"

#include <QLoggingCategory>

namespace wdorn::detail {

Q_LOGGING_CATEGORY(lcContainers, "wdorn.containers")

void reportDestructorFailure(const char *container, const QString &message)
{
    qCWarning(lcContainers, "%s destroyed with an element that failed to delete: %s", container,
              qUtf8Printable(message));
}

// Must not return, since callers read the element next. Index 5 of 3 gives "TvlList: list index
// out of bounds (5, count 3)".
void throwIndexError(const char *container, int index, int count)
{
    throw Exception(QStringLiteral("%1: list index out of bounds (%2, count %3)")
                        .arg(QString::fromLatin1(container))
                        .arg(index)
                        .arg(count));
}

QString allocFailedText()
{
    return QStringLiteral("Failed to alloc memory of type T");
}

} // namespace wdorn::detail
