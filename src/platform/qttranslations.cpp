/*
 * Loads Qt's simplified Chinese catalogue and installs it on the application, once; calls after a
 * success return at once.
 */
#include "platform/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

namespace wdorn {

namespace {
Q_LOGGING_CATEGORY(lcQtTranslations, "wdorn.translations", QtInfoMsg)
} // namespace

QString QtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool InstallQtTranslations()
{
    // Set only after a successful load, so a failed call can be tried again. The application
    // object should exist by then, as it becomes the translator's parent.
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    // "qt_zh_CN" names the catalogues of every Qt module (qtbase among them).
    if (!translator->load(QStringLiteral("qt_zh_CN"), QtTranslationsFolder())) {
        qCWarning(lcQtTranslations, "Qt's Chinese translations are not installed in %s",
                  qUtf8Printable(QtTranslationsFolder()));
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace wdorn
