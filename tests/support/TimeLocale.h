#pragma once

// The locale of the date and time text in the run tests.
enum class TimeLocale { French, C };

// Sets LC_TIME to French (fr_FR.UTF-8) when the machine has it, else to
// C.UTF-8; answers which one is in force.
TimeLocale UseTestTimeLocale();
