#pragma once

#include <QString>
#include <QTemporaryDir>
#include <string>

// What the run tests share: a temporary working folder that is the current
// directory while it lives, and the locale of the date and time text.

// A fresh folder, made the current directory; the previous current directory
// comes back when it goes. Path() ends with "/".
class WorkingFolder {
public:
    WorkingFolder();
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    QString Path() const;
    std::string File(const QString& name) const;

private:
    QTemporaryDir folder;
    QString previous;
};

// Sets LC_TIME to French (fr_FR.UTF-8) when the machine has it, else to
// C.UTF-8; answers which one is in force.
enum class TimeLocale { French, C };
TimeLocale UseTestTimeLocale();
