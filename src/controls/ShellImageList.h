#pragma once

#include <QHash>
#include <QIcon>

class ShellIconList;

// The folder tree's image list: a view of the shell's shared small-icon
// list (which it neither copies nor owns) that gives a node its icon from
// the node's image, selected image and overlay. Each combination is put
// together once and kept.
class ShellImageList {
public:
    explicit ShellImageList(const ShellIconList* icons);

    QIcon NodeIcon(int image, int selectedImage, int overlay);

private:
    QPixmap Pixmap(int image, int overlay) const;

    const ShellIconList* icons;
    QHash<quint64, QIcon> combined;
};
