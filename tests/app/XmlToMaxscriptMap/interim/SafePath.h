/*
 * Declares the function that makes one path component from text.
 */
#pragma once
#include <QString>
QString safePathComponent(const QString &text);
