#pragma once

#include "engine/PathListModel.h"

#include <QList>
#include <QString>

// What the last conversion run produced, for display: the results list (one
// row per converted file, in run order) and the text store that feeds the
// preview, element k - 1 for row k. Saving reads Globals::ConvertedTexts, not
// this store; both hold the same text buffers, shared.
class ResultsStore
{
public:
    ResultsStore();

    PathListModel &rows() { return m_rows; }
    const PathListModel &rows() const { return m_rows; }

    // The highest text-store index of the last run: its number of files - 1.
    qsizetype mTotalTextboxes = 0;

    // Sets up the results list once, when the results window loads.
    void setUp();

    // folder: the folder the file was added under, "" for none.
    void addRow(const QString &path, const QString &folder = {}) { m_rows.append(path, folder); }
    // Whether the run's files are saved below the output folder as they lie
    // below the folders they were added under.
    bool keepSubfolders = false;
    // Whether the run changed tag and attribute names only.
    bool namesOnly = false;
    void clearRows() { m_rows.clear(); }

    // The text store. Element 0 always exists; elements 1 and up are created
    // by a run, one per file after the first.
    qsizetype textStoreSize() const { return m_texts.size(); }
    QString textStoreElement(qsizetype index) const;
    void setTextStoreElement(qsizetype index, const QString &text);
    void createTextStoreElement(qsizetype index);

    // Empties elements 0 to mTotalTextboxes (going back and closing both do).
    void clearTexts();
    // Removes elements 1 and up (going back), so the next run creates them afresh.
    void removeCreatedElements();

private:
    void checkElement(qsizetype index) const;

    PathListModel m_rows;
    QList<QString> m_texts;
};
