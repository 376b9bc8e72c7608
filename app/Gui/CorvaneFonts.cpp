/*
 * Loads the bundled faces and maps their names behind a function-local static, which C++
 * initialises once even if threads race to the first call.
 */
#include "CorvaneFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace {

bool registerOnce()
{
    static const char* const faces[] = {
        ":/FONTS/Resources/Fonts/Montserrat-Bold.ttf",
        ":/FONTS/Resources/Fonts/Montserrat-Regular.ttf",
    };
    // A failed face only turns the result false; the other face and both substitutions are still
    // set up.
    bool all = true;
    for (const char* face : faces) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(face)) < 0) {
            qWarning("font %s could not be registered", face);
            all = false;
        }
    }
    QFont::insertSubstitution(QStringLiteral("Montserrat-Regular"), QStringLiteral("Montserrat"));
    QFont::insertSubstitution(QStringLiteral("Montserrat-Bold"), QStringLiteral("Montserrat"));
    return all;
}

} // namespace

bool registerCorvaneFonts()
{
    static const bool registered = registerOnce();
    return registered;
}
