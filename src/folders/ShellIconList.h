#pragma once

#include <QIcon>
#include <QStringList>
#include <vector>

// The namespace's list of small icons, shared by every user: icon indexes
// handed out by the namespace point into it, and overlay numbers (0 a
// shared item, 1 a link) into its overlays. Icons come from the desktop's
// icon theme by name, loaded at first use; an index outside the list, or a
// name the theme lacks, gives a null icon.
class ShellIconList {
public:
    ShellIconList(QStringList iconNames, QStringList overlayNames);

    int Count() const { return int(iconNames.size()); }
    QIcon Icon(int index) const;
    QIcon OverlayIcon(int overlay) const;

private:
    static QIcon Load(
        const QStringList& names, std::vector<QIcon>& icons, std::vector<bool>& loaded, int index);

    QStringList iconNames;
    QStringList overlayNames;
    mutable std::vector<QIcon> icons;
    mutable std::vector<bool> iconLoaded;
    mutable std::vector<QIcon> overlays;
    mutable std::vector<bool> overlayLoaded;
};
