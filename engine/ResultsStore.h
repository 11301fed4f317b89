#pragma once

#include "engine/FileIdentity.h"
#include "engine/TextCodec.h"

#include "engine/PathListModel.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the run made of one listed file, with everything saving needs of it:
// the file, the folder it was added under, its converted text, the encoding
// it is written back in, and how its reading went.
struct ConvertedText
{
    QString path;
    QString folder; // "" for a file added on its own
    QString text;   // exactly as converted; what is saved
    TextFormat format;       // written back the way the file was read
    bool readFailed = false; // the file could not be read: nothing is written for it
    FileIdentity source;     // the version of the file that was converted
    // Converted on its bytes: bytes is what is saved, and text is empty.
    bool keptAsBytes = false;
    QByteArray bytes;
};

// The results of the last run, one row per file in run order: row k - 1 holds
// all that file k left, its converted text and the text its preview shows.
// Three parts of the program look at these rows, each over a leading stretch
// of them that it empties on its own occasions:
// - the results list (this model, as the results window's list shows it):
//   the files' paths; emptied when a run with files begins;
// - the text store: what the preview shows of each file; element 0 always
//   exists, the rest are created by a run and removed by going back;
// - the converted texts that saving writes; emptied when any run begins,
//   with files or not.
// A part that is emptied leaves the rows the others still show.
class RunResults : public PathColumnModel
{
    Q_OBJECT

public:
    // The results of the program's runs.
    static RunResults &program();

    RunResults();

    // The results list.
    void appendRow(const QString &path, const QString &folder);
    void clearRows();
    int count() const { return int(m_listed); }
    // 1-based, as the windows address rows.
    QString text(int index) const;
    QString folder(int index) const;
    QStringList paths() const;

    // The text store.
    qsizetype textStoreSize() const { return m_elements; }
    QString textStoreElement(qsizetype index) const;
    void setTextStoreElement(qsizetype index, const QString &text);
    // Sets the element to the text of bytes in format, decoded when it is read.
    void setTextStoreBytes(qsizetype index, const QByteArray &bytes, const TextFormat &format);
    void createTextStoreElement(qsizetype index);
    // Empties elements 0 to last (those that exist).
    void clearTexts(qsizetype last);
    void removeCreatedElements();

    // The converted texts, element k - 1 for file k.
    qsizetype convertedCount() const { return m_converted; }
    const ConvertedText &converted(qsizetype index) const;
    ConvertedText &converted(qsizetype index);
    // The converted text of row index (from 0), or none when the run left
    // that row none.
    const ConvertedText *convertedOfRow(qsizetype index) const;
    void appendConverted(const ConvertedText &entry);
    void clearConverted();

protected:
    int pathCount() const override { return count(); }
    QString pathAt(int row) const override { return m_rows.at(row).result.path; }

private:
    struct Row
    {
        ConvertedText result;
        // The text-store element: shown, or the text of shownBytes.
        QString shown;
        bool shownAsBytes = false;
        QByteArray shownBytes;
        TextFormat shownFormat;

        void clearShown()
        {
            shown.clear();
            shownAsBytes = false;
            shownBytes.clear();
            shownFormat = {};
        }
    };

    void checkElement(qsizetype index) const;
    void checkConverted(qsizetype index) const;
    // Makes row index exist.
    Row &rowAt(qsizetype index);
    // Drops the rows that no part shows any longer.
    void dropUnshownRows();

    QList<Row> m_rows;
    qsizetype m_listed = 0;    // rows in the results list
    qsizetype m_elements = 1;  // text-store elements
    qsizetype m_converted = 0; // converted texts
};

// The results window's store: its results list and text store, over the
// program's results. There is one results window, so one store; it starts
// with an empty list and only element 0 of the text store, empty. Saving
// reads the converted texts (Globals::ConvertedTexts), not the text store,
// which holds the same text buffers, shared.
class ResultsStore
{
public:
    ResultsStore();

    RunResults &rows() { return *m_results; }
    const RunResults &rows() const { return *m_results; }

    // The highest text-store index of the last run: its number of files - 1.
    qsizetype mTotalTextboxes = 0;

    // Sets up the results list once, when the results window loads.
    void setUp();

    // folder: the folder the file was added under, "" for none.
    void addRow(const QString &path, const QString &folder = {}) { m_results->appendRow(path, folder); }
    // Whether the run's files are saved below the output folder as they lie
    // below the folders they were added under.
    bool keepSubfolders = false;
    // Whether the run changed tag and attribute names only.
    bool namesOnly = false;
    void clearRows() { m_results->clearRows(); }

    // The text store. Element 0 always exists; elements 1 and up are created
    // by a run, one per file after the first.
    qsizetype textStoreSize() const { return m_results->textStoreSize(); }
    QString textStoreElement(qsizetype index) const { return m_results->textStoreElement(index); }
    void setTextStoreElement(qsizetype index, const QString &text) { m_results->setTextStoreElement(index, text); }
    void setTextStoreBytes(qsizetype index, const QByteArray &bytes, const TextFormat &format)
    {
        m_results->setTextStoreBytes(index, bytes, format);
    }
    void createTextStoreElement(qsizetype index) { m_results->createTextStoreElement(index); }

    // Empties elements 0 to mTotalTextboxes (going back and closing both do).
    void clearTexts() { m_results->clearTexts(mTotalTextboxes); }
    // Removes elements 1 and up (going back), so the next run creates them afresh.
    void removeCreatedElements() { m_results->removeCreatedElements(); }

private:
    RunResults *m_results;
};
