/*
 * Moves the process into a temporary folder and back, and picks the time locale, falling back when
 * setlocale answers null.
 */
#include "RunTestSupport.h"

#include <QDir>
#include <clocale>
#include <stdexcept>

WorkingFolder::WorkingFolder()
    : previous(QDir::currentPath())
{
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        throw std::runtime_error("cannot make a temporary working folder");
}

WorkingFolder::~WorkingFolder()
{
    // Runs before the folder member is destroyed, so the process has left the directory when
    // QTemporaryDir removes it.
    QDir::setCurrent(previous);
}

QString WorkingFolder::Path() const
{
    return folder.path() + QLatin1Char('/');
}

std::string WorkingFolder::File(const QString& name) const
{
    return (Path() + name).toStdString();
}

TimeLocale UseTestTimeLocale()
{
    if (std::setlocale(LC_TIME, "fr_FR.UTF-8") != nullptr)
        return TimeLocale::French;
    std::setlocale(LC_TIME, "C.UTF-8");
    return TimeLocale::C;
}
