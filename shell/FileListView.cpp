#include "shell/FileListView.h"

#include "engine/Failure.h"
#include "shell/ErrorReport.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStyledItemDelegate>

namespace {

// Shows a path with its control characters as visible symbols: a name with a
// line break stays on its one row. The path itself is left exactly as it is.
class VisibleNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        if (value.typeId() == QMetaType::QString)
            return visibleName(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }
};

} // namespace

FileListView::FileListView(QWidget *parent) : QTreeView(parent)
{
    setItemDelegate(new VisibleNameDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
}

int FileListView::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

namespace {

// The list only records names, so a drop is always a copy (or a link), never a
// move: a file manager that completes a move deletes the dragged files.
bool acceptAsCopy(QDropEvent *event)
{
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

} // namespace

void FileListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrop && acceptsDrop(event->mimeData()))
        acceptAsCopy(event);
    else
        event->ignore();
}

void FileListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrop && acceptsDrop(event->mimeData()))
        acceptAsCopy(event);
    else
        event->ignore();
}

void FileListView::dropEvent(QDropEvent *event)
{
    if (!acceptsDrop || !acceptsDrop(event->mimeData()) || !acceptAsCopy(event)) {
        event->ignore();
        return;
    }
    if (dropHandler) {
        const QMimeData *data = event->mimeData();
        reportUnguardedFailures([&] { dropHandler(data); });
    }
}
