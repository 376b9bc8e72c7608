#pragma once
// Stand-in for the settings helper until the foundation lands in this branch;
// only the operations the generator uses, kept in memory.
#include <QString>
class HelperClass
{
public:
    static QString getDownloadDir();
    static void setDownloadDir(const QString &path);
    static QString getDebugDir();
    static QString getExtractDir();
    static void setExtractDir(const QString &path);
    static int getMaterialCreatorEngine();
    static void setMaterialCreatorEngine(int engine);
    static QString getScriptOverrideDir();
};
