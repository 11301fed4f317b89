#pragma once

#include "engine/TextCodec.h"

#include <QList>
#include <QString>

#include <exception>

// Writes many files so that each one replaces its old version only once its
// new content is complete on disk, the way a single save does, but flushes
// them to disk together instead of one at a time:
//
//   1. prepare(): every text is encoded and written to a temporary file beside
//      its target, on all processor cores;
//   2. makeDurable(): one flush of the file systems involved;
//   3. commit(i), in list order: the temporary file replaces the target;
//   4. finish(): the folders are flushed, so the new names last too.
//
// When several items of a batch have the same target, only the last is
// written: the earlier ones would be replaced straight away.
//
// A batch that is destroyed removes the temporary files it did not commit.
class SaveBatch
{
public:
    struct Item
    {
        QString path;
        QString text;
        TextFormat format;
    };

    explicit SaveBatch(QList<Item> items);
    ~SaveBatch();
    SaveBatch(const SaveBatch &) = delete;
    SaveBatch &operator=(const SaveBatch &) = delete;

    void prepare();
    void makeDurable();
    // Replaces item i's target; throws Failure when the item could not be
    // written or replaced, leaving the target as it was.
    void commit(qsizetype i);
    void finish();

private:
    struct Pending
    {
        QString temporary;
        std::exception_ptr failure;
        bool superseded = false; // a later item of the batch has the same target
    };
    void prepareOne(qsizetype i);

    QList<Item> m_items;
    QList<Pending> m_pending;
    QList<QString> m_folders;
};
