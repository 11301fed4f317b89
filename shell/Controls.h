#pragma once

#include <QCursor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPushButton>

class QGroupBox;
class QWidget;

namespace Controls {

// A window of fixed size with a minimise button and no maximise button.
void makeFixedWindow(QWidget *window);
// One of the designed windows before its controls: named (and captioned, until
// it loads) name, of fixed size, in the windows' font on white.
void makeDesignedWindow(QWidget *window, const QString &name);
// A background of a fixed colour comes with a text colour to match, so that a
// theme with light text leaves the labels on it readable.
void setBackground(QWidget *widget, const QColor &color, const QColor &text = Qt::black);
// A frame whose panel is its own background colour: the style would shade it.
void makePlainFrame(QGroupBox *frame);

// Gives assistive technology the window's role and title, and leaves out of
// its tree the children that are marked hidden from it.
void makeAccessibleWindow(QWidget *window);
void hideFromAccessibility(QWidget *control);

// The program's icon, in every size it comes in.
QIcon programIcon();

// A push button in the push-button font.
QPushButton *pushButton(QWidget *parent, const char *name, const QString &caption);

} // namespace Controls

// A window's mouse pointer: 0 the default arrow, 11 busy, 99 the hand picture
// of "HAND-M.CUR" (Qt's pointing hand when that file is missing). Hovering a
// push button shows the hand and hovering anything else the arrow, but never
// while the window is busy.
class WindowPointer : public QObject
{
    Q_OBJECT

public:
    enum Value { Default = 0, Busy = 11, Custom = 99 };

    explicit WindowPointer(QWidget *window);

    int value() const { return m_value; }
    void set(int value);

    // Loads a .cur file as the picture of value 99; throws Failure when the
    // file is not a picture Qt can read.
    void loadCustomPicture(const QString &path);
    bool hasCustomPicture() const { return m_hasPicture; }
    // Loads the hand pointer file beside the program, when there is one: a
    // regular file of at most kMaxHandFileBytes; anything else is passed over.
    void loadHandFile();
    static constexpr qint64 kMaxHandFileBytes = 1024 * 1024;

    // Watches the pointer moving over a control: value is what the rule sets.
    void watch(QWidget *control, Value value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hover(Value value);

    QWidget *m_window;
    int m_value = Default;
    QCursor m_custom{Qt::PointingHandCursor};
    bool m_hasPicture = false;
    QHash<QObject *, Value> m_watched;
};
