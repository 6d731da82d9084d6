/*
 * Gives the tests the paths of settings files and cuts single sections out of their bytes.
 */
#include "SettingsFixtures.h"

QString Fixture(const char* name)
{
    return QStringLiteral(TORVELLE_TESTDATA "/settings/") + QString::fromUtf8(name);
}

QByteArray SectionBytes(const QByteArray& file, const QByteArray& header)
{
    const qsizetype start = file.indexOf(header);
    if (start < 0)
        return {};
    const qsizetype next = file.indexOf("\n[", start);
    // The newline before the next header stays with the section: in "[a]\nx=1\n[b]\n" the next
    // match is at 7, so "[a]" gives 7 + 1 - 0 = 8 bytes.
    return next < 0 ? file.sliced(start) : file.sliced(start, next + 1 - start);
}
