#ifndef TESTFILEPERMISSIONS_H
#define TESTFILEPERMISSIONS_H

#include <QFileInfo>

// Readable and writable by its owner, nothing for group and others.
inline bool isOwnerOnly(const QString& file)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions permissions = QFileInfo(file).permissions();
    return !(permissions & others) && (permissions & QFileDevice::ReadOwner) && (permissions & QFileDevice::WriteOwner);
}

#endif // TESTFILEPERMISSIONS_H
