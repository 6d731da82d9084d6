#pragma once

#include "FileBytes.h"

#include <QByteArray>
#include <QString>

// The whole-file pair of FileBytes.h in Qt's types, for the tests of the
// settings, the runs and the windows.
QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);
