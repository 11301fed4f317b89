#pragma once

#include <QTreeView>

#include <functional>

class QDropEvent;

// The list view of a window: one column of paths in a details view. The file
// list of the main window also takes dropped files; what a drop does is the
// window's business, through the two handlers it sets.
class FileListView : public QTreeView
{
    Q_OBJECT

public:
    explicit FileListView(QWidget *parent = nullptr);

    // Decides whether dragged data may be dropped; the window's drag-over handler.
    std::function<bool(const QMimeData *)> acceptsDrop;
    // Performs a drop; the window's drop handler.
    std::function<void(const QMimeData *)> dropHandler;

    // 1-based index of the selected row, 0 when none is selected.
    int selectedRow() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
