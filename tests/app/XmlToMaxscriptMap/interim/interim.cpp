/*
 * Holds the settings in variables of this translation unit, so each static setter changes them for
 * the whole process, and derives the debug and override folders from the download folder.
 */
#include "RegistryHelperClass.h"
#include "SafePath.h"

namespace {
QString downloadDir;
QString extractDir;
int engine = 0;
}

QString HelperClass::getDownloadDir() { return downloadDir; }
void HelperClass::setDownloadDir(const QString &path) { downloadDir = path; }
QString HelperClass::getDebugDir() { return downloadDir + QStringLiteral("/debug"); }
QString HelperClass::getExtractDir() { return extractDir; }
void HelperClass::setExtractDir(const QString &path) { extractDir = path; }
int HelperClass::getMaterialCreatorEngine() { return engine; }
void HelperClass::setMaterialCreatorEngine(int value) { engine = value; }
QString HelperClass::getScriptOverrideDir() { return getDebugDir() + QStringLiteral("/scripts"); }

QString safePathComponent(const QString &text)
{
    // Empty means no usable name; "." and ".." would name a folder.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return QString();
    QString out = text;
    // Replacing keeps the length: "a/b" becomes "a_b".
    for (QChar &c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    return out;
}
