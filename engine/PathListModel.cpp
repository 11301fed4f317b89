/*
 * Serves a flat, one-column list whose rows come from a subclass through pathCount and pathAt.
 * PathListModel keeps two string lists, paths and the folders they were added under, at the same
 * length. It wraps each change in the matching begin/end notifications so that attached views
 * update.
 */
#include "engine/PathListModel.h"

void PathColumnModel::setHeaderText(const QString &text)
{
    m_header = text;
    // Views cache header text, so they are told to read section 0 again.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

int PathColumnModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows, which keeps the list flat.
    return parent.isValid() ? 0 : pathCount();
}

QVariant PathColumnModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gives no value rather than reading out of range.
    if (!index.isValid() || index.row() >= pathCount())
        return {};
    if (role == Qt::DisplayRole)
        return pathAt(index.row());
    return {};
}

QVariant PathColumnModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // An empty header gives no value for the section.
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole && !m_header.isEmpty())
        return m_header;
    return {};
}

PathListModel::PathListModel(QObject *parent) : PathColumnModel(parent) {}

void PathListModel::append(const QString &path, const QString &folder)
{
    const int row = count();
    beginInsertRows({}, row, row);
    m_paths.append(path);
    m_folders.append(folder);
    endInsertRows();
}

void PathListModel::append(const QStringList &paths, const QString &folder)
{
    if (paths.isEmpty())
        return;
    const int row = count();
    // For example, with 3 rows, adding 2 paths announces rows 3 to 4; the empty check above keeps
    // the last row from falling below the first.
    beginInsertRows({}, row, row + int(paths.size()) - 1);
    m_paths.append(paths);
    // Padding m_folders to the new length with folder keeps it aligned with m_paths.
    m_folders.resize(m_paths.size(), folder);
    endInsertRows();
}

void PathListModel::removeAt(int row)
{
    // row is 0-based and must exist; it is not checked.
    beginRemoveRows({}, row, row);
    m_paths.removeAt(row);
    m_folders.removeAt(row);
    endRemoveRows();
}

void PathListModel::clear()
{
    beginResetModel();
    m_paths.clear();
    m_folders.clear();
    endResetModel();
}
