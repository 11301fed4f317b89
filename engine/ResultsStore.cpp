/*
 * Keeps one program-wide model whose rows serve three indexed collections at once. These are the
 * listed paths (m_listed, read 1-based), the text store elements (m_elements, 0-based, holding
 * text or bytes that are decoded on read), and the converted texts (m_converted, 0-based). The row
 * vector grows on demand through rowAt, and dropUnshownRows shrinks it to the longest of the
 * three. A converted text and a listed path share the same result field of a row. Each
 * ResultsStore binds to that shared instance and empties it when constructed.
 */
#include "engine/ResultsStore.h"

#include "engine/Failure.h"

RunResults &RunResults::program()
{
    static RunResults results;
    return results;
}

RunResults::RunResults() : m_rows(1) {}

RunResults::Row &RunResults::rowAt(qsizetype index)
{
    // Growing may reallocate, so no Row reference is kept from one call to the next.
    if (index >= m_rows.size())
        m_rows.resize(index + 1);
    return m_rows[index];
}

void RunResults::dropUnshownRows()
{
    // With 2 listed rows, 1 element and 5 converted texts, 5 rows remain; rows past all three
    // counts are dropped.
    m_rows.resize(std::max({m_listed, m_elements, m_converted}));
}

void RunResults::appendRow(const QString &path, const QString &folder)
{
    const int row = count();
    beginInsertRows({}, row, row);
    // The new listed row may already hold an element or a converted text; only its path and folder
    // are set.
    Row &entry = rowAt(m_listed);
    entry.result.path = path;
    entry.result.folder = folder;
    ++m_listed;
    endInsertRows();
}

void RunResults::clearRows()
{
    beginResetModel();
    m_listed = 0;
    dropUnshownRows();
    endResetModel();
}

QString RunResults::text(int index) const
{
    Q_ASSERT(index >= 1 && index <= m_listed);
    return m_rows.at(index - 1).result.path;
}

QString RunResults::folder(int index) const
{
    Q_ASSERT(index >= 1 && index <= m_listed);
    return m_rows.at(index - 1).result.folder;
}

QStringList RunResults::paths() const
{
    QStringList paths;
    paths.reserve(m_listed);
    for (qsizetype i = 0; i < m_listed; ++i)
        paths.append(m_rows.at(i).result.path);
    return paths;
}

void RunResults::checkElement(qsizetype index) const
{
    if (index < 0 || index >= m_elements)
        throw Failure(QStringLiteral("Text store element %1 does not exist").arg(index));
}

QString RunResults::textStoreElement(qsizetype index) const
{
    checkElement(index);
    const Row &row = m_rows.at(index);
    // Bytes are decoded with the format they were stored with, on each read.
    return row.shownAsBytes ? decodeAs(row.shownBytes, row.shownFormat) : row.shown;
}

void RunResults::setTextStoreElement(qsizetype index, const QString &text)
{
    checkElement(index);
    Row &row = m_rows[index];
    row.clearShown();
    row.shown = text;
}

void RunResults::setTextStoreBytes(qsizetype index, const QByteArray &bytes, const TextFormat &format)
{
    checkElement(index);
    Row &row = m_rows[index];
    row.clearShown();
    row.shownAsBytes = true;
    row.shownBytes = bytes;
    row.shownFormat = format;
}

void RunResults::createTextStoreElement(qsizetype index)
{
    // Every row from the current count up to index becomes an element with its shown content
    // cleared: with 2 elements, creating 5 makes 2 to 5 and the count becomes 6.
    if (index < m_elements)
        throw Failure(QStringLiteral("Text store element %1 already exists").arg(index));
    rowAt(index);
    for (qsizetype i = m_elements; i <= index; ++i)
        m_rows[i].clearShown();
    m_elements = index + 1;
}

void RunResults::clearTexts(qsizetype last)
{
    // last is clamped to the final element; a negative last clears nothing.
    last = qMin(last, m_elements - 1);
    for (qsizetype i = 0; i <= last; ++i)
        m_rows[i].clearShown();
}

void RunResults::removeCreatedElements()
{
    // Element 0 stays and keeps its content; only the ones created after it are cleared.
    for (qsizetype i = 1; i < m_elements; ++i)
        m_rows[i].clearShown();
    m_elements = 1;
    dropUnshownRows();
}

void RunResults::checkConverted(qsizetype index) const
{
    if (index < 0 || index >= m_converted)
        throw Failure(QStringLiteral("There is no converted text %1").arg(index));
}

const ConvertedText &RunResults::converted(qsizetype index) const
{
    checkConverted(index);
    return m_rows.at(index).result;
}

ConvertedText &RunResults::converted(qsizetype index)
{
    checkConverted(index);
    return m_rows[index].result;
}

const ConvertedText *RunResults::convertedOfRow(qsizetype index) const
{
    // Unlike converted(), an index out of range gives nullptr instead of throwing.
    return index >= 0 && index < m_converted ? &m_rows.at(index).result : nullptr;
}

void RunResults::appendConverted(const ConvertedText &entry)
{
    // The entry, path and folder included, replaces the result of row m_converted, which text()
    // and folder() also read when that row is listed.
    rowAt(m_converted).result = entry;
    ++m_converted;
}

void RunResults::clearConverted()
{
    // The rows the results list still shows keep their paths.
    for (qsizetype i = 0; i < m_converted; ++i) {
        ConvertedText &result = m_rows[i].result;
        // A row that is still listed keeps its path and folder and loses the rest; any other row
        // is reset in full.
        result = i < m_listed ? ConvertedText{result.path, result.folder, {}, {}, false, {}, false, {}} : ConvertedText{};
    }
    m_converted = 0;
    dropUnshownRows();
}

ResultsStore::ResultsStore() : m_results(&RunResults::program())
{
    // The shared instance may hold the rows, texts and elements of an earlier store, so the list
    // is emptied, element 0 is cleared, and the elements created after it are removed.
    m_results->clearRows();
    m_results->clearTexts(0);
    m_results->removeCreatedElements();
}

void ResultsStore::setUp()
{
    m_results->setHeaderText(QStringLiteral("Preview"));
}
