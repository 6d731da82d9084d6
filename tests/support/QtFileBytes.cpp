/*
 * Encodes the Qt path as the file system expects it and leaves the reading and writing to the
 * std::string overloads, copying the bytes between the container types.
 */
#include "QtFileBytes.h"

#include <QFile>

QByteArray ReadBytes(const QString& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(QFile::encodeName(path).toStdString());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    WriteBytes(QFile::encodeName(path).toStdString(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}
