#include "input/AddFolder.h"

#include "engine/Failure.h"
#include "shell/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace AddFolder {

namespace {

void sortByName(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

// A name the file system gave us that does not survive the round trip to a
// QString and back could not be opened again by that QString.
bool representable(const QString &name)
{
    return !name.contains(QChar::ReplacementCharacter)
           && QFile::decodeName(QFile::encodeName(name)) == name;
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

QString withSeparator(const QString &folder)
{
    return folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
}

// False when there is no such folder (its listing is empty, which is no
// failure); throws Failure, in the system's words, when it cannot be listed.
bool checkListable(const QString &folder)
{
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir) {
        ::closedir(dir);
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
#else
    if (!QFileInfo(folder).isDir())
        return false;
    if (QDir(folder).isReadable())
        return true;
    const QString reason = QStringLiteral("it cannot be read");
#endif
    throw Failure(QStringLiteral("Cannot list the folder \"%1\": %2").arg(QDir::toNativeSeparators(folder), reason));
}

} // namespace

QString BrowseForFolder(QWidget *owner, const QString &prompt)
{
    return platform().browseForFolder(owner, prompt);
}

bool MatchesPattern(const QString &name, const QString &pattern)
{
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    return patternExpression(pattern).match(name).hasMatch();
}

void ProcessPendingEvents()
{
    static QElapsedTimer sinceLast;
    if (sinceLast.isValid() && sinceLast.elapsed() < 15)
        return;
    QCoreApplication::processEvents();
    sinceLast.start();
}

void CollectSubfolders(QStringList &set)
{
    QSet<QString> walked;
    for (const QString &entry : std::as_const(set))
        walked.insert(QFileInfo(entry).canonicalFilePath());

    // The set grows while it is read: every folder found is appended after
    // the folders of its own level, and then read in its turn.
    for (qsizetype i = 0; i < set.size(); ++i) {
        const QString entry = set.at(i);
        ProcessPendingEvents();
        QStringList children;
        QDirIterator it(entry, QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            ProcessPendingEvents();
            const QString name = it.fileName();
            if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('?')) || !representable(name))
                continue;
            children.append(name);
        }
        sortByName(children);
        for (const QString &name : std::as_const(children)) {
            const QString path = withSeparator(entry) + name;
            // A folder whose real path cannot be found (its path is too long,
            // say) is still listed, so that listing it reports why it fails.
            const QString canonical = QFileInfo(path).canonicalFilePath();
            if (!canonical.isEmpty()) {
                if (walked.contains(canonical))
                    continue;
                walked.insert(canonical);
            }
            set.append(path + QDir::separator());
        }
    }
}

QStringList ListFolderFiles(const QString &folder, const QString &pattern)
{
    QStringList names;
    const bool everything = pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    const QRegularExpression expression = everything ? QRegularExpression() : patternExpression(pattern);
    if (!checkListable(withSeparator(folder)))
        return names;
    QDirIterator it(withSeparator(folder), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (everything || expression.match(name).hasMatch())
            names.append(name);
    }
    sortByName(names);
    return names;
}

} // namespace AddFolder
