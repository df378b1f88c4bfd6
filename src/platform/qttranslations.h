#pragma once
// Qt's own texts (standard buttons, file and print dialogs) in simplified Chinese, whatever the
// machine's locale: the translations of Qt installed on the system, loaded once.
#include <QString>

namespace wdorn {

// Installs Qt's Chinese translations; false when they are not installed (Qt's English texts stay).
bool InstallQtTranslations();
// The folder searched: Qt's translations folder.
QString QtTranslationsFolder();

} // namespace wdorn
