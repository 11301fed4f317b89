#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class QTextLayout;

// A read-only view of a plain text that stays quick for texts of many
// megabytes, on one line or many. The text is cut into segments (its lines,
// and pieces of at most kSegmentLength characters of longer lines); only the
// segments on screen are laid out, wrapped at the view's width. It scrolls a
// segment at a time. Ctrl+C copies the whole text.
class PreviewView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype kSegmentLength = 1024;

    explicit PreviewView(QWidget *parent = nullptr);
    ~PreviewView() override;

    void setPlainText(const QString &text);
    QString toPlainText() const { return m_text; }
    qsizetype segmentCount() const { return m_segments.size(); }
    // The text of the segment at the top of the view.
    QString topSegment() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Segment
    {
        qsizetype start;
        qsizetype length;
    };

    void cutIntoSegments();
    void forgetLayouts();
    void updateScrollRange();
    const QTextLayout &layoutOf(qsizetype segment);
    int textWidth() const;

    QString m_text;
    QList<Segment> m_segments;
    QHash<qsizetype, std::shared_ptr<QTextLayout>> m_layouts;
};
