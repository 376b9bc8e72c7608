#pragma once

// The golden summary of one conversion: the progress the plug-in reported, its answer,
// the live object count, and the saved model in the model library's canonical form,
// with every V-Ray plug-in text parsed into a digest (class, version, member counts and
// the members that reference other plug-ins or files) and numbers rounded so that the
// last bits of a floating-point product do not matter.

#include <QString>

struct HostRun
{
    QString stdoutText;
    int exitCode = -1;
};

// Builds the summary from the host program's output and the saved model at
// `outputPath` (when one was written); `packageDir` is shown as "<package>".
// A V-Ray text that is not the expected JSON puts an "INVALID" line into the summary.
QString importSummary(const HostRun &run, const QString &outputPath, const QString &packageDir);
