#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class Failure;

// The folder walk and the folder listing of "Add All HTML Files In Folder",
// which drops and the command line use as well.
namespace engine {

// Appends every folder below the entries of the set, level by level: first
// all children of the entries in entry order, then their children, and so on.
// Each entry ends in a separator. Hidden folders (names starting with ".") and
// names that cannot be told back to the file system are not entered (nor, by
// default, names that hold "?"), and a folder reached a second time (through a link) is walked once.
// A folder that cannot be listed has no subfolders here; listing its files
// says why.
// keepGoing, when given, is asked before each folder is read (a window lets
// its events through there); the walk stops when it says no.
// The rules say which folders are entered; the defaults are the window's.
struct WalkRules
{
    bool followFolderLinks = true;     // enter links to folders found below the entries
    bool enterQuestionMarkNames = false; // enter folders whose names hold "?"
    QStringList leaveOut;              // folders not entered, nor anything below them
};
// Returns the folders of rules.leaveOut that the walk came upon and left out.
QStringList CollectSubfolders(QStringList &set, const std::function<bool()> &keepGoing = {},
                              const WalkRules &rules = {});

// The files of a folder tree, as "Add All HTML Files In Folder" finds them:
// the folders level by level (CollectSubfolders), in each the files the
// listing pattern takes (ListFolderFiles), in name order, less those whose
// names start with "~".
struct TreeWalk
{
    QString pattern = QStringLiteral("*.*");          // the listing pattern
    std::function<bool(const QString &name)> accepts; // when given, a further test of each name
    std::function<bool()> keepGoing;                  // asked before each folder; no: the walk stops
    WalkRules rules;
    // When given, told of each folder whose listing the walk read whole, with
    // the names of all its entries that are not folders (hidden ones too).
    std::function<void(const QString &folder, const QStringList &names)> listed;
};
struct TreeWalkResult
{
    qsizetype files = 0;   // how many were found
    QStringList leftOut;   // folders of rules.leaveOut the walk came upon
    bool stopped = false;  // keepGoing said no
    bool linkedFiles = false; // some files of the folders walked are symbolic links
};
// found gets each file's path, in walk order; failed each folder that cannot
// be listed (or has names that cannot be opened), and the walk goes on.
TreeWalkResult WalkFiles(const QString &folder, const TreeWalk &walk, const std::function<void(const QString &path)> &found,
                         const std::function<void(const Failure &failure)> &failed);

// The folder an entry of the set names: without its trailing separator, except
// for a root folder, which keeps it.
QString FolderOfEntry(const QString &entry);

// The path of a file in folder: folder, a separator and name ("/" and "a.htm"
// make "/a.htm").
QString FileInFolder(const QString &folder, const QString &name);

// The bare names of the files (hidden ones included, no folders) of the folder
// that match the listing pattern, sorted by name without regard to case. A
// folder that does not exist has none; one that exists but cannot be listed
// throws Failure. Files whose names are not valid UTF-8 cannot be opened by
// name and are left out; leftOut, when given, then says so (else it is "").
// linkedFiles, when given, tells whether some files are symbolic links.
QStringList ListFolderFiles(const QString &folder, const QString &pattern, QString *leftOut = nullptr,
                            bool *linkedFiles = nullptr);

// The listing pattern rules: letters match without regard to case, "*" any
// run and "?" any one character; "*.*" matches every name, and an extension of
// exactly three characters also matches longer extensions that start with it.
bool MatchesPattern(const QString &name, const QString &pattern);

} // namespace engine
