#include "input/AddFolder.h"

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
            const QFileInfo info(path);
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty() || walked.contains(canonical))
                continue;
            walked.insert(canonical);
            set.append(path + QDir::separator());
        }
    }
}

QStringList ListFolderFiles(const QString &folder, const QString &pattern)
{
    QStringList names;
    const bool everything = pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    const QRegularExpression expression = everything ? QRegularExpression() : patternExpression(pattern);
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
