#ifndef SAFEPATH_H
#define SAFEPATH_H

#include <QString>

// Turns a text that came from outside (the server, a downloaded file, the cache
// file) into one file name that stays inside the folder it is appended to:
// '/', '\\', NUL and every other control character become '_', and so do the
// wildcard characters '*', '?', '[' and ']', so that no command that reads
// patterns can take the name for more than one file. The texts "",
// "." and ".." (also when produced by the replacement) are refused with an
// empty result; callers treat an empty result as "no such file".
QString safePathComponent(const QString& text);

#endif // SAFEPATH_H
