#include "SafePath.h"

QString safePathComponent(const QString& text)
{
    QString component = text;
    for (QChar& c : component) {
        // Backslash counts as a separator too: the same name may reach a
        // Windows host, and unzip treats it as one in archives from there.
        // The wildcard characters go as well: unzip (like a shell) expands
        // them in its archive argument, so a name "*.zip" would stand for
        // every archive of the download folder.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            c = QLatin1Char('_');
    }
    if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
        return QString();
    return component;
}
