/*
 * Serves icons by index from two parallel caches, one for items and one for overlays, both filled
 * through Load at the first request for an index.
 */
#include "folders/ShellIconList.h"

#include <utility>

ShellIconList::ShellIconList(QStringList iconNameList, QStringList overlayNameList)
    : iconNames(std::move(iconNameList))
    , overlayNames(std::move(overlayNameList))
    , icons(std::size_t(iconNames.size()))
    , iconLoaded(std::size_t(iconNames.size()), false)
    , overlays(std::size_t(overlayNames.size()))
    , overlayLoaded(std::size_t(overlayNames.size()), false)
{
}

QIcon ShellIconList::Icon(int index) const
{
    return Load(iconNames, icons, iconLoaded, index);
}

QIcon ShellIconList::OverlayIcon(int overlay) const
{
    return Load(overlayNames, overlays, overlayLoaded, overlay);
}

QIcon ShellIconList::Load(
    const QStringList& names, std::vector<QIcon>& icons, std::vector<bool>& loaded, int index)
{
    if (index < 0 || index >= names.size())
        return QIcon();
    const auto at = std::size_t(index);
    // The flag, not the icon, records that a lookup was made, so a name the theme lacks is looked
    // up once and its null icon kept.
    if (!loaded[at]) {
        icons[at] = QIcon::fromTheme(names[index]);
        loaded[at] = true;
    }
    return icons[at];
}
