/*
 * Reads and writes whole files as raw bytes for the settings tests, and cuts one section out of an
 * INI text.
 */
#include "SettingsTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString Fixture(const char* name)
{
    return QStringLiteral(TORVELLE_TESTDATA "/settings/") + QString::fromUtf8(name);
}

QByteArray SectionBytes(const QByteArray& file, const QByteArray& header)
{
    const qsizetype start = file.indexOf(header);
    if (start < 0)
        return {};
    // The line break before the next header stays in the section: in "[a]\nx=1\n[b]\n", the
    // section "[a]" is the first 8 bytes.
    const qsizetype next = file.indexOf("\n[", start);
    return next < 0 ? file.sliced(start) : file.sliced(start, next + 1 - start);
}
