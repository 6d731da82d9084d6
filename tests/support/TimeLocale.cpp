#include "TimeLocale.h"

#include <clocale>

TimeLocale UseTestTimeLocale()
{
    if (std::setlocale(LC_TIME, "fr_FR.UTF-8") != nullptr)
        return TimeLocale::French;
    std::setlocale(LC_TIME, "C.UTF-8");
    return TimeLocale::C;
}
