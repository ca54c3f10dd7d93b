#include "vTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// As with gettext, messages in the C locale stay untranslated whatever
// LANGUAGE says; Qt alone would still follow LANGUAGE there.
bool messagesInCLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value == "C" || value == "POSIX" || value.startsWith("C.");
    }
    return false;
}

// Qt's translations lie in Qt's own folder on Linux and beside the program in
// a copy carried around with its libraries.
bool loadQtTranslation(QTranslator* translator, const QLocale& language)
{
    const QString folders[] = {QLibraryInfo::location(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath() + "/translations"};
    for (const QString& folder : folders) {
        if (translator->load(language, "qt", "_", folder))
            return true;
    }
    return false;
}

} // namespace

void vTranslations::install()
{
    if (messagesInCLocale())
        return;
    // The user's languages in order of preference (LANGUAGE, then the
    // messages locale); the first one translated wins.
    auto* own = new QTranslator(QCoreApplication::instance());
    if (!own->load(QLocale(), "vsender", "_", ":/translations")) {
        delete own;
        return;
    }
    QCoreApplication::installTranslator(own);

    auto* qt = new QTranslator(QCoreApplication::instance());
    if (loadQtTranslation(qt, QLocale(own->language())))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}
