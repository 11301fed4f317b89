#include "shell/Controls.h"

#include "engine/Failure.h"
#include "shell/ErrorReport.h"
#include "shell/Layouts.h"
#include "shell/Main.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPainter>
#include <QImageReader>
#include <QPixmap>
#include <QRadioButton>
#include <QWidget>
#include <QtEndian>

namespace Controls {

void makeFixedWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint);
    makeAccessibleWindow(window);
}

void makeDesignedWindow(QWidget *window, const QString &name)
{
    window->setObjectName(name);
    window->setWindowTitle(name);
    makeFixedWindow(window);
    window->setFont(Layouts::windowFont());
    setBackground(window, Qt::white);
}

void setBackground(QWidget *widget, const QColor &color, const QColor &text)
{
    // Buttons (option buttons and check boxes among them) fill with their Button colour.
    QPalette palette = widget->palette();
    const bool indicator = qobject_cast<QRadioButton *>(widget) || qobject_cast<QCheckBox *>(widget);
    if (indicator && color.lightness() >= 128 && palette.color(QPalette::Base).lightness() < 128) {
        // A dark theme meets the design's light background: the indicators of
        // option buttons and check boxes take light colours too, as on any
        // light window, so that on and off look different. The window and
        // its frames keep the theme's colours for what stands on them (lists,
        // boxes, buttons), which the design leaves to the system.
        QPalette light(color.lightness() > 230 ? QColor(0xef, 0xef, 0xef) : color);
        for (QPalette::ColorRole kept : {QPalette::Highlight, QPalette::HighlightedText})
            light.setColor(kept, palette.color(kept));
        palette = light;
    }
    palette.setColor(widget->backgroundRole(), color);
    // Labels, option buttons, check boxes and frame titles draw in WindowText.
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

namespace {

// Paints a frame as a plain panel: its background colour, a thin border and
// the title on the border's top line.
class PlainFramePainter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *frame = static_cast<QGroupBox *>(watched);
        QPainter painter(frame);
        const QPalette &palette = frame->palette();
        painter.fillRect(frame->rect(), palette.color(frame->backgroundRole()));
        const QFontMetrics metrics(frame->font());
        const QRect title(8, 0, metrics.horizontalAdvance(frame->title()) + 4, metrics.height());
        const int top = title.center().y();
        painter.setPen(palette.color(QPalette::Mid));
        painter.drawRect(QRect(0, top, frame->width() - 1, frame->height() - top - 1));
        painter.fillRect(title, palette.color(frame->backgroundRole()));
        painter.setPen(palette.color(QPalette::WindowText));
        painter.setFont(frame->font());
        painter.drawText(title, Qt::AlignCenter, frame->title());
        return true;
    }
};

} // namespace

void makePlainFrame(QGroupBox *frame)
{
    frame->installEventFilter(new PlainFramePainter(frame));
}

namespace {

const char hiddenProperty[] = "quillmarkHiddenFromAccessibility";

// A top-level window as assistive technology sees it: a frame with the
// window's title, without the children it must not see.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(shownChildren().indexOf(child->object())) : -1;
    }

private:
    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> children;
        for (QWidget *w : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!w->isWindow() && !w->property(hiddenProperty).toBool())
                children.append(w);
        }
        return children;
    }
};

QAccessibleInterface *windowAccessibleFactory(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && object->property("quillmarkWindow").toBool())
        return new WindowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void makeAccessibleWindow(QWidget *window)
{
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    window->setProperty("quillmarkWindow", true);
}

void hideFromAccessibility(QWidget *control)
{
    control->setProperty(hiddenProperty, true);
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quillmark-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(Layouts::pushButtonFont());
    // Enter and Return press the button that has the focus, as in a dialog;
    // outside a dialog no button becomes the default for that.
    button->setAutoDefault(true);
    return button;
}

} // namespace Controls

namespace {
// The hot spot of the first image of a .cur file, from its directory entry.
QPoint curHotSpot(const QByteArray &bytes)
{
    if (bytes.size() < 22)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    return QPoint(qFromLittleEndian<quint16>(data + 10), qFromLittleEndian<quint16>(data + 12));
}
} // namespace

WindowPointer::WindowPointer(QWidget *window) : QObject(window), m_window(window) {}

void WindowPointer::set(int value)
{
    // A run sets the busy pointer twice a file; each change of a window's
    // pointer is a request to the display, so one already shown is left as it is.
    if (value == Busy && m_value == Busy && m_window->testAttribute(Qt::WA_SetCursor)
        && m_window->cursor().shape() == Qt::WaitCursor)
        return;
    m_value = value;
    switch (value) {
    case Busy:
        m_window->setCursor(Qt::WaitCursor);
        break;
    case Custom:
        m_window->setCursor(m_custom);
        break;
    default:
        m_window->unsetCursor();
        break;
    }
}

void WindowPointer::loadCustomPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot load the pointer \"%1\": %2")
                          .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!image.loadFromData(bytes, "CUR") && !image.loadFromData(bytes))
        throw Failure(QStringLiteral("Cannot load the pointer \"%1\": it is not a picture")
                          .arg(QDir::toNativeSeparators(path)));
    const QPoint hotSpot = curHotSpot(bytes);
    m_custom = QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
    m_hasPicture = true;
}

void WindowPointer::loadHandFile()
{
    const QFileInfo hand(Main::BesideProgram(QStringLiteral("HAND-M.CUR")));
    // A FIFO, a device or a link to one would never end reading.
    if (Main::FileExists(hand.filePath()) && hand.isFile() && hand.size() <= kMaxHandFileBytes)
        loadCustomPicture(hand.filePath());
}

void WindowPointer::watch(QWidget *control, Value value)
{
    control->setMouseTracking(true);
    // The move is handled here alone, not again by the window behind it.
    control->setAttribute(Qt::WA_NoMousePropagation);
    control->installEventFilter(this);
    m_watched.insert(control, value);
}

bool WindowPointer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto it = m_watched.constFind(watched);
        if (it != m_watched.constEnd())
            reportUnguardedFailures([&] { hover(it.value()); });
    }
    return QObject::eventFilter(watched, event);
}

void WindowPointer::hover(Value value)
{
    if (m_value == Busy)
        return;
    set(value);
}
