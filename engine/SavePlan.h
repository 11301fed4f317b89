#pragma once

#include "engine/FileIdentity.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// Where each converted file of a run is saved, and which ones are not.
//
// Row k is saved as the output folder, a separator and the part of its path
// after the last separator; with keepSubfolders, a row added under a folder
// keeps its path relative to that folder. Two rules protect what is already
// there:
//  - a target that is another listed file (the same file on disk) is written
//    only with that file's own converted text; any other row aimed at it is
//    not written and is reported;
//  - when several rows have the same target, the last one is written. The
//    earlier ones are listed in overwrittenByLater, unless they are the same
//    listed file as the one written (the same text).
struct SavePlan
{
    struct Row
    {
        QString path;   // the listed file
        QString folder; // the folder it was added under, "" for none
        bool hasText = true; // false: nothing is written for it (its read failed)
        FileIdentity source; // the version of the file that was converted
        // The file's FileIdentity::sameFileKey, when the caller knows it
        // already (keyKnown): it is then not looked up again.
        SameFileKey key;
        bool keyKnown = false;
    };

    struct Target
    {
        QString path;
        std::exception_ptr nameFailure; // the row names no file
        std::exception_ptr failure;     // known before writing: the row is not written
        bool write = false;
        // Set when the target is the row's own file: it is replaced only while
        // it is still the version that was converted.
        FileIdentity expected;
        // For a row left out because a later row (another file) has the same
        // target: that row.
        qsizetype writtenBy = -1;
        // Nothing had the target's name when the plan was made.
        bool absent = false;
    };

    QList<Target> targets; // one per row, in row order
    QStringList overwrittenByLater; // rows left out because a later row has the same target

    static SavePlan make(const QList<Row> &rows, const QString &outputFolder, bool keepSubfolders);

    // The rows left out for a later row of the same target, among them only
    // those whose later row was really saved (saved tells of a row).
    QStringList overwrittenBySaved(const QList<Row> &rows, const std::function<bool(qsizetype row)> &saved) const;
    // Whether saving with keepSubfolders would have saved some of the rows
    // left out here: only rows added under a folder keep their path below it.
    static bool keepSubfoldersWouldSave(const QList<Row> &rows, const SavePlan &plan, const QString &outputFolder);
};

// The name a listed file is saved under: the part of its path after the last
// separator. Throws Failure for a path that names no file.
QString outputFileName(const QString &path);

// The path of file below folder, for saving it below the output folder. Throws
// Failure when file does not lie below folder or the result could leave it.
// Relative paths are taken from current (by default the working folder).
QString pathBelowFolder(const QString &file, const QString &folder, const QDir &current = QDir::current());
