#pragma once

#include "controls/FolderNode.h"

#include <QTreeWidgetItem>

// A node of the folder tree: a tree item carrying its TFolderNode and the
// indexes of its icons in the shell's small-icon list.
class TTreeNode : public QTreeWidgetItem {
public:
    static constexpr int NodeType = QTreeWidgetItem::UserType + 1;

    TTreeNode()
        : QTreeWidgetItem(NodeType)
    {
    }

    TTreeNode* Parent() const { return static_cast<TTreeNode*>(parent()); }
    TTreeNode* Child(int index) const { return static_cast<TTreeNode*>(child(index)); }
    QString Caption() const { return text(0); }

    // Sibling order is the tree's CompareNodes.
    bool operator<(const QTreeWidgetItem& other) const override;

    TFolderNode Data;
    int ImageIndex = -1;
    int SelectedIndex = -1;
    int OverlayIndex = -1; // 0 shared, 1 link, -1 none
};
