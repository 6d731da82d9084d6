/*
 * Puts a node's icon together from the shell's list and keeps it under its three indexes. NodeIcon
 * looks in the table first; on a miss Pixmap draws the normal and selected states, and the result
 * is stored even when empty. The list must outlive this object; a null one gives empty icons.
 */
#include "controls/ShellImageList.h"

#include "folders/ShellIconList.h"

#include <QPainter>
#include <QPixmap>

namespace {
constexpr int SmallIconPixels = 16;
}

ShellImageList::ShellImageList(const ShellIconList* icons)
    : icons(icons)
{
}

QIcon ShellImageList::NodeIcon(int image, int selectedImage, int overlay)
{
    if (icons == nullptr)
        return QIcon();
    // Each index keeps its low 16 bits, so -1 becomes 0xFFFF and cannot spill into its neighbours:
    // image 3, selected 4, overlay -1 give 0xFFFF00040003.
    const quint64 key
        = quint64(quint16(image)) | quint64(quint16(selectedImage)) << 16 | quint64(quint16(overlay)) << 32;
    const auto found = combined.constFind(key);
    if (found != combined.constEnd())
        return *found;
    QIcon icon;
    const QPixmap normal = Pixmap(image, overlay);
    if (!normal.isNull()) {
        icon.addPixmap(normal, QIcon::Normal);
        const QPixmap selected = selectedImage == image ? normal : Pixmap(selectedImage, overlay);
        if (!selected.isNull())
            icon.addPixmap(selected, QIcon::Selected);
    }
    combined.insert(key, icon);
    return icon;
}

QPixmap ShellImageList::Pixmap(int image, int overlay) const
{
    const QIcon base = icons->Icon(image);
    if (base.isNull())
        return QPixmap();
    QPixmap pixmap = base.pixmap(SmallIconPixels, SmallIconPixels);
    const QIcon emblem = icons->OverlayIcon(overlay);
    if (!emblem.isNull()) {
        // The emblem in the lower left quarter, as the shell draws its overlays.
        QPainter painter(&pixmap);
        painter.drawPixmap(0, SmallIconPixels / 2, emblem.pixmap(SmallIconPixels / 2, SmallIconPixels / 2));
    }
    return pixmap;
}
