/*
 * Provides the helpers the windows share: paths built around the program folder, centring windows
 * on their screen, the standard colours and the optional skin, the desktop folder, and the
 * occasional home-page visit. Centring keeps one piece of state, the last frame margins seen,
 * which stands for a window's frame until that window is shown. When CenterForm is called on a
 * window that is not yet shown, it attaches a one-shot filter that centres the window again after
 * its first show if the real frame differs.
 */
#include "shell/Main.h"

#include "shell/Controls.h"
#include "shell/Platform.h"
#include "shell/SkinFramework.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

namespace Main {

QString WithSeparator(const QString &folder)
{
    return folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
}

QString ProgramFolder()
{
    QString folder = platform().programFolder();
    // Trailing separators are trimmed, but a lone root separator (size 1) is kept.
    while (folder.size() > 1 && folder.endsWith(QDir::separator()))
        folder.chop(1);
    return folder;
}

QStringList PathsFromArguments(const QStringList &arguments)
{
    QStringList paths;
    for (const QString &argument : arguments)
        paths.append(QDir::toNativeSeparators(QFileInfo(argument).absoluteFilePath()));
    return paths;
}

QString BesideProgram(const QString &name)
{
    return ProgramFolder() + QDir::separator() + QDir::toNativeSeparators(name);
}

namespace {

// The window manager's frame around a window is known only once a window has
// been shown; until then the last one seen stands for it.
QMargins knownFrameMargins;

QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

void moveToCentre(QWidget *window, const QMargins &margins)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize frame = window->size().grownBy(margins);
    // The frame is centred, not the client area: on a 1920-wide screen, a 540-wide client with
    // 8-pixel side margins makes a 556-wide frame, so left is (1920 - 556) / 2 = 682.
    const double left = (area.width() - frame.width()) / 2.0;
    const double top = (area.height() - frame.height()) / 2.0;
    window->move(area.x() + qRound(left), area.y() + qRound(top));
}

// Centres a window again once its first show has given it its real frame,
// when that differs from the one it was centred with.
class CentreOnceShown : public QObject
{
public:
    CentreOnceShown(QWidget *window, const QMargins &assumed) : QObject(window), m_window(window), m_assumed(assumed)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // The frame is read on the next pass of the event loop rather than inside the Show
            // event itself; null margins are passed over, so they never overwrite the known ones.
            QTimer::singleShot(0, m_window, [window = m_window, assumed = m_assumed] {
                const QMargins real = frameMargins(window);
                if (real.isNull())
                    return;
                knownFrameMargins = real;
                if (real != assumed)
                    moveToCentre(window, real);
            });
            // The filter acts once: it detaches now and deletes itself later, so later shows do
            // not centre the window again.
            deleteLater();
            m_window->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget *m_window;
    QMargins m_assumed;
};

} // namespace

void rememberFrameMargins(const QMargins &margins)
{
    knownFrameMargins = margins;
}

void CenterForm(QWidget *window)
{
    // A window counts as shown only when show or hide was called on it and it is visible; only
    // then are its own frame margins used.
    const bool shown = window->testAttribute(Qt::WA_WState_ExplicitShowHide) && window->isVisible();
    const QMargins margins = shown ? frameMargins(window) : knownFrameMargins;
    moveToCentre(window, margins);
    if (!shown)
        new CentreOnceShown(window, margins);
}

void ApplyStandardColors(QWidget *window)
{
    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Button);
    const QColor buttonText = QGuiApplication::palette().color(QPalette::ButtonText);
    Controls::setBackground(window, buttonFace, buttonText);
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (qobject_cast<QRadioButton *>(child) || qobject_cast<QCheckBox *>(child)
            || qobject_cast<QGroupBox *>(child) || qobject_cast<QLabel *>(child))
            Controls::setBackground(child, buttonFace, buttonText);
    }
}

void ApplySkin(QWidget *mainWindow, SkinFramework &skin)
{
    const QString path = BesideProgram(QStringLiteral("x/o.cjs"));
    const QFileInfo file(path);
    // Only a regular file of a sane size: a FIFO or a device would never end reading.
    constexpr qint64 kMaxSkinBytes = 1024 * 1024;
    // A missing file, a hidden file or one over 1 MiB is skipped without a message.
    if (!file.isFile() || file.isHidden() || file.size() > kMaxSkinBytes)
        return;
    ApplyStandardColors(mainWindow);
    // LoadSkin throws Failure on an unreadable or invalid style sheet; the standard colours have
    // already been applied by then.
    skin.LoadSkin(path, QString());
    skin.ApplyWindow(mainWindow);
}

QString GetSpecialFolderPath(int folderId)
{
    if (folderId != 0)
        return {};
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString GetDesktopPath()
{
    QString folder = GetSpecialFolderPath(0);
    // Saving needs a folder that exists; many desktops have no Desktop folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::toNativeSeparators(QDir::homePath());
    return WithSeparator(folder);
}

QUrl HomePageAddress()
{
    return QUrl(QStringLiteral("https://marrowfen.example/quillmark/"));
}

void MaybeOpenHomePage()
{
    Platform &p = platform();
    p.seedRandom(float(p.secondsSinceMidnight()));
    // nextRandom is below 1, so n runs from 1 to 100 and only the value 7 opens the page; seeding
    // from the time of day varies the draw between starts.
    const int n = int(p.nextRandom() * 100) + 1;
    if (n == 7)
        p.openInShell(HomePageAddress());
}

bool IsDevelopmentRun()
{
    return platform().isDevelopmentRun();
}

} // namespace Main
