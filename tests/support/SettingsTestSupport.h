#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers for the settings tests.
QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);
QString Fixture(const char* name);
// The bytes of one section of an INI text, from its header line to the line
// before the next header.
QByteArray SectionBytes(const QByteArray& file, const QByteArray& header);
