#pragma once

#include <QByteArray>
#include <QString>

// The path of one of the settings tests' fixture files (tests/testdata/settings).
QString Fixture(const char* name);
// The bytes of one section of an INI text, from its header line to the line
// before the next header.
QByteArray SectionBytes(const QByteArray& file, const QByteArray& header);
