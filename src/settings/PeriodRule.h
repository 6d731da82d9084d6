#pragma once

#include <QString>
#include <QStringView>

// The default ring size of the archive: one day's worth of pictures at the
// archive period, 86400 divided by the period in seconds (truncated toward
// zero), as decimal text. Empty when the period text is not wholly a number
// or is 0; a negative period gives a negative count.
QString MaxImagesForPeriod(QStringView periodText);
