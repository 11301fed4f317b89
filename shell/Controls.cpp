#include "shell/Controls.h"

#include "engine/Failure.h"
#include "shell/ErrorReport.h"
#include "shell/Layouts.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>
#include <QtEndian>

namespace Controls {

void makeFixedWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint);
}

void setBackground(QWidget *widget, const QColor &color)
{
    // Buttons (option buttons and check boxes among them) fill with their Button colour.
    QPalette palette = widget->palette();
    palette.setColor(widget->backgroundRole(), color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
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
