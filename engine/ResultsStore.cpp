#include "engine/ResultsStore.h"

#include "engine/Failure.h"

ResultsStore::ResultsStore() : m_texts(1) {}

void ResultsStore::setUp()
{
    m_rows.setHeaderText(QStringLiteral("Preview"));
}

void ResultsStore::checkElement(qsizetype index) const
{
    if (index < 0 || index >= m_texts.size())
        throw Failure(QStringLiteral("Text store element %1 does not exist").arg(index));
}

QString ResultsStore::textStoreElement(qsizetype index) const
{
    checkElement(index);
    return m_texts.at(index);
}

void ResultsStore::setTextStoreElement(qsizetype index, const QString &text)
{
    checkElement(index);
    m_texts[index] = text;
}

void ResultsStore::createTextStoreElement(qsizetype index)
{
    if (index < m_texts.size())
        throw Failure(QStringLiteral("Text store element %1 already exists").arg(index));
    m_texts.resize(index + 1);
}

void ResultsStore::clearTexts()
{
    const qsizetype last = qMin(mTotalTextboxes, m_texts.size() - 1);
    for (qsizetype i = 0; i <= last; ++i)
        m_texts[i].clear();
}

void ResultsStore::removeCreatedElements()
{
    m_texts.resize(1);
}
