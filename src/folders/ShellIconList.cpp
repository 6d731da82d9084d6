#include "folders/ShellIconList.h"

#include <utility>

ShellIconList::ShellIconList(QStringList iconNames, QStringList overlayNames)
    : iconNames_(std::move(iconNames))
    , overlayNames_(std::move(overlayNames))
    , icons_(std::size_t(iconNames_.size()))
    , iconLoaded_(std::size_t(iconNames_.size()), false)
    , overlays_(std::size_t(overlayNames_.size()))
    , overlayLoaded_(std::size_t(overlayNames_.size()), false)
{
}

QIcon ShellIconList::Icon(int index) const
{
    return Load(iconNames_, icons_, iconLoaded_, index);
}

QIcon ShellIconList::OverlayIcon(int overlay) const
{
    return Load(overlayNames_, overlays_, overlayLoaded_, overlay);
}

QIcon ShellIconList::Load(
    const QStringList& names, std::vector<QIcon>& icons, std::vector<bool>& loaded, int index)
{
    if (index < 0 || index >= names.size())
        return QIcon();
    const auto at = std::size_t(index);
    if (!loaded[at]) {
        icons[at] = QIcon::fromTheme(names[index]);
        loaded[at] = true;
    }
    return icons[at];
}
