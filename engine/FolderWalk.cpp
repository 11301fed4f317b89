#include "engine/FolderWalk.h"

#include "engine/Failure.h"
#include "engine/FileIdentity.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace engine {

namespace {

void sortByName(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

// A name the file system gave us that does not survive the round trip to a
// QString and back could not be opened again by that QString. The bytes are
// compared: a name that holds U+FFFD itself, as valid UTF-8, comes back whole.
bool representable(const QString &name, QByteArrayView bytes)
{
    return QFile::encodeName(name) == bytes;
}

QRegularExpression patternExpression(const QString &pattern)
{
    QString expression;
    QString extension;
    const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        extension = pattern.mid(dot + 1);
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QLatin1String(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // A three-character extension also matches the longer extensions that
    // begin with it, as "*.htm" finds page.html.
    const bool shortExtension = extension.size() == 3 && !extension.contains(QLatin1Char('*'))
                                && !extension.contains(QLatin1Char('?'));
    if (shortExtension)
        expression += QLatin1String("[^.]*");
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

Failure unlistable(const QString &folder, const QString &reason)
{
    return Failure(Failure::Action::List, folder, reason, 0,
                   QStringLiteral("Cannot list the folder \"%1\": %2").arg(shownPath(folder), reason));
}

QString withSeparator(const QString &folder)
{
    return folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
}

QString withoutSeparator(const QString &folder)
{
    QString path = folder;
    if (path.size() > 1 && path.endsWith(QDir::separator()))
        path.chop(1);
    return path;
}

struct FolderEntries
{
    QStringList files;   // everything that is not a folder, hidden names included
    QStringList folders; // hidden ones included
    QSet<QString> linkedFolders; // those of folders that are symbolic links
    bool linkedFiles = false;    // some of the files are symbolic links
    int undecodable = 0; // names that are not valid UTF-8, in neither list
};

// Reads a folder. A folder that does not exist has no entries, which is no
// failure, unless absentFails (a folder the walk found, gone since); one that
// cannot be read throws Failure in the system's words.
FolderEntries readFolder(const QString &folder, bool absentFails = false)
{
    FolderEntries entries;
#ifdef Q_OS_UNIX
    // The system's own listing shows the names Qt's leaves out, those that
    // are not valid UTF-8, so that they can be counted.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if ((errno == ENOENT || errno == ENOTDIR) && !absentFails)
            return entries;
        throw unlistable(folder, systemErrorText(errno));
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        bool isLink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isLink = S_ISLNK(info.st_mode);
            isFolder = S_ISDIR(info.st_mode);
        }
        if (isLink) {
            struct stat info {};
            if (::fstatat(dirFd, name, &info, 0) != 0)
                continue; // a link to nothing
            isFolder = S_ISDIR(info.st_mode);
        }
        const QString decoded = QFile::decodeName(name);
        if (!representable(decoded, name)) {
            ++entries.undecodable;
        } else {
            (isFolder ? entries.folders : entries.files).append(decoded);
            if (isFolder && isLink)
                entries.linkedFolders.insert(decoded);
            entries.linkedFiles |= !isFolder && isLink;
        }
    }
    ::closedir(dir);
#else
    if (!QFileInfo(folder).isDir())
        return entries;
    if (!QDir(folder).isReadable())
        throw unlistable(folder, QStringLiteral("it cannot be read"));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        (it.fileInfo().isDir() ? entries.folders : entries.files).append(it.fileName());
        if (it.fileInfo().isDir() && it.fileInfo().isSymLink())
            entries.linkedFolders.insert(it.fileName());
        entries.linkedFiles |= !it.fileInfo().isDir() && it.fileInfo().isSymLink();
    }
#endif
    return entries;
}

// Each folder of a walk as it was read when its subfolders were collected,
// so that its files are taken from the same listing: its entries, or why it
// could not be read.
struct ReadFolder
{
    FolderEntries entries;
    std::exception_ptr failure;
};

// The files of a folder as read that match the pattern; see ListFolderFiles.
QStringList filesOf(const QString &where, const FolderEntries &entries, const QString &pattern, QString *leftOut,
                    bool *linkedFiles)
{
    if (linkedFiles)
        *linkedFiles = entries.linkedFiles;
    QStringList names = entries.files;
    const int undecodable = entries.undecodable;
    if (!(pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))) {
        const QRegularExpression expression = patternExpression(pattern);
        names.removeIf([&](const QString &name) { return !expression.match(name).hasMatch(); });
    }
    sortByName(names);
    if (leftOut) {
        *leftOut = undecodable == 0 ? QString()
                                    : QStringLiteral("%1 file(s) in the folder \"%2\" have names that are not valid UTF-8; they were left out")
                                          .arg(undecodable)
                                          .arg(shownPath(where));
    }
    return names;
}

// CollectSubfolders, keeping each folder as read in read (by its place in the
// set) when read is given.
QStringList collectSubfolders(QStringList &set, const std::function<bool()> &keepGoing, const WalkRules &rules,
                              std::vector<ReadFolder> *read)
{
    QSet<SameFileKey> walked;
    for (const QString &entry : std::as_const(set))
        walked.insert(FileIdentity::sameFileKey(entry));
    QHash<SameFileKey, QString> leaveOut; // by identity, the folder as the rules name it
    for (const QString &folder : rules.leaveOut) {
        const SameFileKey identity = FileIdentity::sameFileKey(folder);
        if (!identity.isNull())
            leaveOut.insert(identity, folder);
    }
    QStringList leftOut;
    const qsizetype named = set.size();

    // The set grows while it is read: every folder found is appended after
    // the folders of its own level, and then read in its turn.
    for (qsizetype i = 0; i < set.size(); ++i) {
        const QString entry = set.at(i);
        if (keepGoing && !keepGoing())
            return leftOut;
        FolderEntries entries;
        std::exception_ptr failure;
        try {
            // A folder found that has gone since would take its files with
            // it without a word: it fails.
            entries = readFolder(withoutSeparator(entry), read && i >= named);
        } catch (const Failure &) {
            failure = std::current_exception(); // listing its files reports it
        }
        QStringList children = std::move(entries.folders);
        if (read)
            read->push_back({std::move(entries), failure});
        const QSet<QString> &linkedFolders = read ? read->back().entries.linkedFolders : entries.linkedFolders;
        children.removeIf([&](const QString &name) {
            return name.startsWith(QLatin1Char('.'))
                   || (!rules.enterQuestionMarkNames && name.contains(QLatin1Char('?')))
                   || (!rules.followFolderLinks && linkedFolders.contains(name));
        });
        sortByName(children);
        for (const QString &name : std::as_const(children)) {
            const QString path = withSeparator(entry) + name;
            // A folder that cannot be looked up (its path is too long, say) is
            // still listed, so that listing it reports why it fails.
            const SameFileKey identity = FileIdentity::sameFileKey(path);
            if (!identity.isNull()) {
                if (walked.contains(identity))
                    continue;
                walked.insert(identity);
                if (const auto left = leaveOut.constFind(identity); left != leaveOut.cend()) {
                    leftOut.append(*left);
                    continue;
                }
            }
            set.append(path + QDir::separator());
        }
    }
    return leftOut;
}

} // namespace

bool MatchesPattern(const QString &name, const QString &pattern)
{
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    return patternExpression(pattern).match(name).hasMatch();
}

QString FolderOfEntry(const QString &entry)
{
    return withoutSeparator(entry);
}

QString FileInFolder(const QString &folder, const QString &name)
{
    return withSeparator(folder) + name;
}

QStringList CollectSubfolders(QStringList &set, const std::function<bool()> &keepGoing, const WalkRules &rules)
{
    return collectSubfolders(set, keepGoing, rules, nullptr);
}

QStringList ListFolderFiles(const QString &folder, const QString &pattern, QString *leftOut, bool *linkedFiles)
{
    const QString where = withoutSeparator(folder);
    return filesOf(where, readFolder(where), pattern, leftOut, linkedFiles);
}

TreeWalkResult WalkFiles(const QString &folder, const TreeWalk &walk, const std::function<void(const QString &path)> &found,
                         const std::function<void(const Failure &failure)> &failed)
{
    TreeWalkResult result;
    QStringList set{withSeparator(folder)};
    // Each folder is read once: its files come from the listing its
    // subfolders came from.
    std::vector<ReadFolder> read;
    result.leftOut = collectSubfolders(set, walk.keepGoing, walk.rules, &read);
    for (qsizetype i = 0; i < set.size(); ++i) {
        const QString &entry = set.at(i);
        if (walk.keepGoing && !walk.keepGoing()) {
            result.stopped = true;
            return result;
        }
        const QString current = FolderOfEntry(entry);
        QStringList names;
        try {
            QString leftOut;
            bool linkedFiles = false;
            if (size_t(i) >= read.size()) {
                names = ListFolderFiles(current, walk.pattern, &leftOut, &linkedFiles);
            } else {
                if (read[size_t(i)].failure)
                    std::rethrow_exception(read[size_t(i)].failure);
                names = filesOf(current, read[size_t(i)].entries, walk.pattern, &leftOut, &linkedFiles);
                if (walk.listed)
                    walk.listed(current, read[size_t(i)].entries.files);
            }
            result.linkedFiles |= linkedFiles;
            // The files that could be listed are still taken.
            if (!leftOut.isEmpty())
                failed(Failure(Failure::Action::List, current, leftOut, 0, leftOut));
        } catch (const Failure &failure) {
            failed(failure);
        }
        for (const QString &name : std::as_const(names)) {
            if (name.startsWith(QLatin1Char('~')) || (walk.accepts && !walk.accepts(name)))
                continue;
            ++result.files;
            found(FileInFolder(current, name));
        }
    }
    return result;
}

} // namespace engine
