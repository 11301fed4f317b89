#include "engine/SavePlan.h"

#include "engine/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>

namespace {

// What identifies the directory entry a target names: its folder on disk and
// its name, or its whole path where the folder is not there. Two targets with
// the same key replace the same entry.
struct EntryKey
{
    SameFileKey folder;
    QString name;

    friend bool operator==(const EntryKey &, const EntryKey &) = default;
    friend size_t qHash(const EntryKey &key, size_t seed = 0) noexcept { return qHashMulti(seed, key.folder, key.name); }
};

// The folder and the name of an absolute, clean path, as QFileInfo's path()
// and fileName() give them.
std::pair<QString, QString> folderAndName(const QString &absolute)
{
#ifdef Q_OS_UNIX
    const qsizetype cut = absolute.lastIndexOf(u'/');
    if (cut >= 0)
        return {cut == 0 ? absolute.first(1) : absolute.first(cut), absolute.sliced(cut + 1)};
#endif
    const QFileInfo info(absolute);
    return {info.path(), info.fileName()};
}

EntryKey entryKey(const QString &path, const QString &current, QHash<QString, SameFileKey> &folderKeys)
{
    const QString absolute = resolvedPath(path, current);
    const auto [folder, name] = folderAndName(absolute);
    auto known = folderKeys.find(folder);
    if (known == folderKeys.end())
        known = folderKeys.insert(folder, FileIdentity::sameFileKey(folder));
    if (known->isNull())
        return {{}, absolute};
    return {*known, name};
}

// The names in each folder, each folder listed once, so that the targets of a
// save into a new or sparse folder need no look-up each. A name found only in
// another case is looked up, for file systems that ignore case.
class FolderNames
{
public:
    explicit FolderNames(const QString &current) : m_current(current) {}

    // Whether path may name something: false only when its folder's listing
    // has no such name.
    bool mayExist(const QString &path)
    {
        const auto [folder, name] = folderAndName(resolvedPath(path, m_current));
        auto names = m_folders.find(folder);
        if (names == m_folders.end())
            names = m_folders.insert(folder, list(folder));
        return !names->known || names->lowerCase.contains(name.toLower());
    }

private:
    struct Names
    {
        bool known = false;
        QSet<QString> lowerCase;
    };
    static Names list(const QString &folder)
    {
        Names names;
        QDir dir(folder);
        if (!dir.exists())
            return {true, {}}; // nothing below a folder that does not exist
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            names.lowerCase.insert(name.toLower());
        names.known = true;
        return names;
    }

    QString m_current;
    QHash<QString, Names> m_folders;
};

// A root folder ("/", "C:\") ends in its separator already.
QString pathInFolder(const QString &folder, const QString &name)
{
    if (folder.endsWith(QDir::separator()) || folder.endsWith(u'/'))
        return folder + name;
    return folder + QDir::separator() + name;
}

} // namespace

QString outputFileName(const QString &path)
{
    qsizetype cut = path.lastIndexOf(QDir::separator());
#ifdef Q_OS_WIN
    cut = qMax(cut, path.lastIndexOf(QLatin1Char('/')));
#endif
    const QString name = path.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw Failure(Failure::Action::Plan, path, QStringLiteral("it does not name a file"), 0,
                      QStringLiteral("\"%1\" does not name a file").arg(path));
    return name;
}

QString pathBelowFolder(const QString &file, const QString &folder, const QDir &current)
{
    // As QFileInfo::absoluteFilePath() gives them, without asking the system
    // for the working folder each time.
    const auto absolute = [&](const QString &path) { return QDir::cleanPath(current.absoluteFilePath(path)); };
    const QString relative = QDir(absolute(folder)).relativeFilePath(absolute(file));
    const QStringList parts = relative.split(QLatin1Char('/'));
    const bool leaves = relative.isEmpty() || QDir::isAbsolutePath(relative)
                        || parts.contains(QLatin1String("..")) || parts.contains(QLatin1String("."))
                        || parts.contains(QString());
    if (leaves)
        throw Failure(Failure::Action::Plan, file,
                      QStringLiteral("it does not lie below the folder \"%1\" it was added under").arg(shownPath(folder)), 0,
                      QStringLiteral("\"%1\" does not lie below the folder \"%2\" it was added under")
                          .arg(shownPath(file), shownPath(folder)));
    if (relative.contains(QChar::ReplacementCharacter))
        throw Failure(Failure::Action::Plan, file,
                      QStringLiteral("its path below \"%1\" holds a name that is not valid UTF-8, so it cannot be saved "
                                     "by that name")
                          .arg(shownPath(folder)),
                      0,
                      QStringLiteral("The path of \"%1\" below \"%2\" holds a name that is not valid UTF-8, so it "
                                     "cannot be saved by that name")
                          .arg(shownPath(file), shownPath(folder)));
    return QDir::toNativeSeparators(relative);
}

SavePlan SavePlan::make(const QList<Row> &rows, const QString &outputFolder, bool keepSubfolders)
{
    SavePlan plan;
    plan.targets.resize(rows.size());

    // The listed files on disk, and which rows list each: looked up only
    // where a target exists already (it may be a listed file) or two rows
    // aim at one entry, so that saving into a new folder looks at no input.
    QList<std::optional<SameFileKey>> inputKeys(rows.size());
    const auto inputKey = [&](qsizetype r) -> const SameFileKey & {
        if (!inputKeys.at(r))
            inputKeys[r] = rows.at(r).keyKnown ? rows.at(r).key : FileIdentity::sameFileKey(rows.at(r).path);
        return *inputKeys.at(r);
    };
    std::optional<QHash<SameFileKey, qsizetype>> listedFiles; // file key -> the last row that lists it
    const auto listed = [&]() -> const QHash<SameFileKey, qsizetype> & {
        if (!listedFiles) {
            listedFiles.emplace();
            for (qsizetype r = 0; r < rows.size(); ++r) {
                if (!inputKey(r).isNull())
                    listedFiles->insert(inputKey(r), r);
            }
        }
        return *listedFiles;
    };

    const QDir current = QDir::current();
    const QString currentPath = current.path();
    QHash<QString, SameFileKey> folderKeys;
    FolderNames folderNames(currentPath);
    QList<EntryKey> entries(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        Target &target = plan.targets[r];
        QString name;
        try {
            name = outputFileName(row.path);
        } catch (...) {
            target.nameFailure = std::current_exception();
            continue;
        }
        try {
            const QString below = keepSubfolders && !row.folder.isEmpty() ? pathBelowFolder(row.path, row.folder, current) : name;
            target.path = pathInFolder(outputFolder, below);
        } catch (...) {
            target.path = pathInFolder(outputFolder, name);
            target.failure = std::current_exception();
            continue;
        }
        if (!row.hasText)
            continue;
        target.absent = !folderNames.mayExist(target.path);
        const SameFileKey existing = target.absent ? SameFileKey() : FileIdentity::sameFileKey(target.path);
        const qsizetype found = existing.isNull() ? -1 : listed().value(existing, -1);
        if (found >= 0 && existing != inputKey(r)) {
            target.failure = std::make_exception_ptr(
                Failure(Failure::Action::Plan, row.path,
                        QStringLiteral("not saved: its output \"%1\" is the listed file \"%2\", which only its own "
                                       "converted text may replace")
                            .arg(shownPath(target.path), shownPath(rows.at(found).path)),
                        0,
                        QStringLiteral("\"%1\" was not saved: its output \"%2\" is the listed file \"%3\", which only "
                                       "its own converted text may replace")
                            .arg(shownPath(row.path), shownPath(target.path), shownPath(rows.at(found).path))));
            continue;
        }
        target.write = true;
        entries[r] = entryKey(target.path, currentPath, folderKeys);
        if (entries.at(r) == entryKey(row.path, currentPath, folderKeys)) {
            // Saving in place; a file no version of which was read has nothing to compare.
            target.expected = row.source;
            target.expected.known = true;
        }
    }

    // The last row aimed at an entry writes it.
    QHash<EntryKey, qsizetype> writer; // entry -> the last row that writes it
    for (qsizetype r = rows.size() - 1; r >= 0; --r) {
        Target &target = plan.targets[r];
        if (!target.write)
            continue;
        const auto later = writer.constFind(entries.at(r));
        if (later == writer.cend()) {
            writer.insert(entries.at(r), r);
            continue;
        }
        target.write = false;
        const bool sameFile = !inputKey(r).isNull() && inputKey(r) == inputKey(*later);
        if (!sameFile) {
            target.writtenBy = *later;
            plan.overwrittenByLater.append(rows.at(r).path);
        }
    }
    std::reverse(plan.overwrittenByLater.begin(), plan.overwrittenByLater.end());
    return plan;
}

QStringList SavePlan::overwrittenBySaved(const QList<Row> &rows, const std::function<bool(qsizetype row)> &saved) const
{
    QStringList paths;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const qsizetype writer = targets.at(r).writtenBy;
        if (writer >= 0 && saved(writer))
            paths.append(rows.at(r).path);
    }
    return paths;
}

bool SavePlan::keepSubfoldersWouldSave(const QList<Row> &rows, const SavePlan &plan, const QString &outputFolder)
{
    const SavePlan kept = make(rows, outputFolder, true);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (plan.targets.at(r).writtenBy >= 0 && kept.targets.at(r).writtenBy < 0 && kept.targets.at(r).write)
            return true;
    }
    return false;
}
