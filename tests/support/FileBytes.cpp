#include "FileBytes.h"

#include <QFile>
#include <gtest/gtest.h>

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString() << ": " << file.errorString().toStdString();
        return {};
    }
    return file.readAll();
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    const QByteArray bytes = ReadBytes(QString::fromStdString(path));
    return { bytes.begin(), bytes.end() };
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush())
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << file.errorString().toStdString();
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteBytes(QString::fromStdString(path),
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}
