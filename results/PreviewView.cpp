#include "results/PreviewView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace {
constexpr int kMargin = 4;
constexpr qsizetype kCachedLayouts = 512;
} // namespace

PreviewView::PreviewView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    cutIntoSegments();
}

PreviewView::~PreviewView() = default;

void PreviewView::setPlainText(const QString &text)
{
    m_text = text;
    cutIntoSegments();
    forgetLayouts();
    verticalScrollBar()->setValue(0);
    updateScrollRange();
    viewport()->update();
}

QString PreviewView::topSegment() const
{
    const qsizetype index = verticalScrollBar()->value();
    if (index < 0 || index >= m_segments.size())
        return {};
    return m_text.mid(m_segments[index].start, m_segments[index].length);
}

void PreviewView::cutIntoSegments()
{
    m_segments.clear();
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    const qsizetype size = m_text.size();
    qsizetype start = 0;
    auto addLine = [&](qsizetype from, qsizetype end) {
        while (end - from > kSegmentLength) {
            qsizetype cut = from + kSegmentLength;
            if (QChar::isLowSurrogate(data[cut])) // keep a surrogate pair together
                --cut;
            m_segments.append({from, cut - from});
            from = cut;
        }
        m_segments.append({from, end - from});
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (c != u'\n' && c != u'\r')
            continue;
        addLine(start, i);
        if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    addLine(start, size);
}

void PreviewView::forgetLayouts()
{
    m_layouts.clear();
}

int PreviewView::textWidth() const
{
    return qMax(16, viewport()->width() - 2 * kMargin);
}

const QTextLayout &PreviewView::layoutOf(qsizetype segment)
{
    auto found = m_layouts.constFind(segment);
    if (found != m_layouts.constEnd())
        return *found.value();
    if (m_layouts.size() >= kCachedLayouts)
        m_layouts.clear();

    const Segment &s = m_segments[segment];
    auto layout = std::make_shared<QTextLayout>(m_text.mid(s.start, s.length), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const int width = textWidth();
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return *m_layouts.insert(segment, layout).value();
}

void PreviewView::updateScrollRange()
{
    // The last position shows the final segments filling the view.
    const int height = viewport()->height();
    qsizetype last = m_segments.size() - 1;
    qreal filled = 0;
    while (last > 0) {
        filled += qMax<qreal>(layoutOf(last).boundingRect().height(), fontMetrics().height());
        if (filled > height)
            break;
        --last;
    }
    if (last < m_segments.size() - 1 && filled > height)
        ++last;
    const int maximum = int(qMin<qsizetype>(qMax<qsizetype>(last, 0), std::numeric_limits<int>::max()));
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setPageStep(qMax(1, height / qMax(1, fontMetrics().height())));
    verticalScrollBar()->setSingleStep(1);
}

void PreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int height = viewport()->height();
    qreal y = kMargin;
    for (qsizetype i = verticalScrollBar()->value(); i < m_segments.size() && y < height; ++i) {
        const QTextLayout &layout = layoutOf(i);
        layout.draw(&painter, QPointF(kMargin, y));
        y += qMax<qreal>(layout.boundingRect().height(), fontMetrics().height());
    }
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    forgetLayouts();
    updateScrollRange();
}

void PreviewView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        updateScrollRange();
        viewport()->update();
    }
}

void PreviewView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void PreviewView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(m_text);
    } else if (event->key() == Qt::Key_Down) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_Up) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_PageDown) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_PageUp) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_Home) {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->key() == Qt::Key_End) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}
