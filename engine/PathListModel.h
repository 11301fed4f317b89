#pragma once

#include <QAbstractListModel>
#include <QStringList>

// Paths shown as one column under a header, one row each.
class PathColumnModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setHeaderText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    virtual int pathCount() const = 0;
    // row counts from 0.
    virtual QString pathAt(int row) const = 0;

private:
    QString m_header;
};

// A list of paths in the order they were added, shown as one column. Rows
// have no key, are never sorted and may repeat.
class PathListModel : public PathColumnModel
{
    Q_OBJECT

public:
    explicit PathListModel(QObject *parent = nullptr);

    // folder: the folder the row was added under, "" for a file added on its own.
    void append(const QString &path, const QString &folder = {});
    void append(const QStringList &paths, const QString &folder = {});
    void removeAt(int row);
    void clear();
    int count() const { return int(m_paths.size()); }
    // 1-based, as the windows address rows.
    QString text(int index) const { return m_paths.at(index - 1); }
    // The folder row index (from 1) was added under, "" for none.
    QString folder(int index) const { return m_folders.at(index - 1); }
    const QStringList &paths() const { return m_paths; }

protected:
    int pathCount() const override { return count(); }
    QString pathAt(int row) const override { return m_paths.at(row); }

private:
    QStringList m_paths;
    QStringList m_folders; // aligned with m_paths
};
