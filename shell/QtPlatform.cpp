/*
 * Implements Platform over Qt's widgets and services: message and input boxes, the open-file and
 * folder dialogs, native per-user settings, the shell, a monotonic clock started at construction
 * and a seedable random generator. Message boxes are widened by fitToText to fit their title and
 * longest line. File patterns become case-blind glob classes before the dialog sees them, and
 * joinSelectedFiles folds the dialog's chosen paths into one NUL-separated string.
 */
#include "shell/QtPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSpacerItem>
#include <QInputDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTime>

#include <cstring>

namespace {
// "*.htm" becomes "*.[hH][tT][mM]", so that the dialog lists PAGE.HTM as well.
QString caseInsensitivePattern(const QString &pattern)
{
    QString out;
    for (const QChar c : pattern) {
        // Letters without distinct cases, and digits, dots and wildcards, are copied as they
        // stand.
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}
} // namespace

std::optional<QString> readSettingFrom(QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    // An absent key yields nullopt, which tells it apart from a key stored as an empty string.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void writeSettingTo(QSettings &settings, const QString &key, const QString &value)
{
    settings.setValue(key, value);
    settings.sync(); // a change is kept even if the program ends right after it
}

QString joinSelectedFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    if (paths.size() == 1)
        return QDir::toNativeSeparators(paths.first());
    // The dialog picks files in one folder; a name relative to the first
    // file's folder keeps any other case correct too.
    const QDir folder = QFileInfo(paths.first()).absoluteDir();
    // On Unix, /a/x.htm and /a/y.htm join as "/a", NUL, "x.htm", NUL, "y.htm".
    QStringList parts{QDir::toNativeSeparators(folder.absolutePath())};
    for (const QString &path : paths)
        parts.append(QDir::toNativeSeparators(folder.relativeFilePath(path)));
    return parts.join(QChar(0));
}

QtPlatform::QtPlatform()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Marrowfen"),
                 QStringLiteral("Quillmark"))
{
    // The clock starts here, so monotonicMilliseconds counts from the platform's creation.
    m_clock.start();
}

Platform::Answer QtPlatform::messageBox(QWidget *owner, const QString &text, Buttons buttons, Icon icon,
                                        const QString &title)
{
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title.isEmpty() ? applicationTitle() : title, displayText(text),
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    fitToText(box);
    const int result = box.exec();
    // With only Ok offered, any way of closing the box answers Ok.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Any result other than Yes counts as No.
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void QtPlatform::fitToText(QMessageBox &box)
{
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!label || !grid)
        return;
    const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    // QMessageBox wraps its text itself beyond this width.
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    // Screens up to 1024 wide use their full width; wider ones leave 480 pixels spare, capped at
    // 1000, so 1920 gives 1000 and 1280 gives 800.
    const int widest = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    int longestLine = 0;
    for (const QString &line : box.text().split(QLatin1Char('\n')))
        longestLine = qMax(longestLine, label->fontMetrics().horizontalAdvance(line));
    // Room for the title beside the title bar's own buttons.
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box.windowTitle()) + 140;
    // The label shares the box's width with the icon, the spacing and the
    // margins that the style sets when it polishes the box.
    box.ensurePolished();
    // Wrapping is switched off and the layout invalidated so that both size hints measure the
    // label's single-line width.
    label->setWordWrap(false);
    grid->invalidate();
    // beside is the width the grid needs apart from the label: a grid hint of 420 with a 300-wide
    // label leaves 120 for the icon and margins, so a limit of 1000 leaves 880 for the label.
    const int beside = qMax(0, grid->sizeHint().width() - label->sizeHint().width());
    const int room = widest - beside;
    if (longestLine + 2 * label->margin() <= room) {
        label->setWordWrap(false);
        // The minimum width makes the box at least this wide, so no line wraps.
        label->setMinimumWidth(longestLine + 2 * label->margin());
    } else {
        // Lines longer than the screen allows wrap at its width.
        label->setWordWrap(true);
        label->setMinimumWidth(room);
    }
    // A zero-height spacer spanning all columns in a new bottom row holds the box as wide as the
    // title needs, up to the widest limit.
    grid->addItem(new QSpacerItem(qMin(titleWidth, widest), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QString QtPlatform::inputBox(QWidget *owner, const QString &prompt, const QString &title,
                             const QString &defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner, title.isEmpty() ? applicationTitle() : title,
                                               displayText(prompt), QLineEdit::Normal, defaultText, &ok);
    // Cancelling returns an empty string even when the field held text.
    return ok ? text : QString();
}

QString QtPlatform::openFiles(QWidget *owner, const QString &title, const QList<FileFilter> &filters)
{
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The description is shown as it stands; the patterns after it are hidden.
    QStringList nameFilters;
    for (const FileFilter &filter : filters) {
        QStringList patterns;
        for (const QString &p : filter.patterns)
            patterns.append(caseInsensitivePattern(p));
        nameFilters.append(filter.description + QLatin1String(" (") + patterns.join(QLatin1Char(' '))
                           + QLatin1Char(')'));
    }
    dialog.setNameFilters(nameFilters);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return joinSelectedFiles(dialog.selectedFiles());
}

QString QtPlatform::browseForFolder(QWidget *owner, const QString &prompt, const QString &start)
{
    // cleanPath drops any trailing slash the dialog gives, while "/" stays as the root.
    const QString folder = QFileDialog::getExistingDirectory(owner, prompt, start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(folder));
}

void QtPlatform::openInShell(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

std::optional<QString> QtPlatform::readSetting(const QString &key)
{
    return readSettingFrom(m_settings, key);
}

void QtPlatform::writeSetting(const QString &key, const QString &value)
{
    writeSettingTo(m_settings, key, value);
}

double QtPlatform::secondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

qint64 QtPlatform::monotonicMilliseconds()
{
    return m_clock.elapsed();
}

void QtPlatform::seedRandom(float seed)
{
    quint32 bits;
    static_assert(sizeof bits == sizeof seed);
    std::memcpy(&bits, &seed, sizeof bits);
    // The float's bit pattern seeds the generator, so equal seconds values repeat the same
    // sequence.
    m_random.seed(bits);
}

double QtPlatform::nextRandom()
{
    return m_random.generateDouble();
}

bool QtPlatform::isDevelopmentRun()
{
#ifdef QT_NO_DEBUG
    return false;
#else
    return true;
#endif
}

QString QtPlatform::programFolder()
{
    // Run from the build tree, the program's files lie beside it; installed,
    // the executable is in <prefix>/bin and they are in <prefix>/share/quillmark.
    const QDir beside(QCoreApplication::applicationDirPath());
    const QString installed = beside.absoluteFilePath(QStringLiteral("../share/quillmark"));
    // A Samples folder beside the executable marks the build tree; the installed path is used only
    // when that folder is absent and the share folder exists.
    if (!beside.exists(QStringLiteral("Samples")) && QFileInfo(installed).isDir())
        return QDir::toNativeSeparators(QDir::cleanPath(installed));
    return QDir::toNativeSeparators(beside.path());
}

void QtPlatform::endProgram()
{
    QCoreApplication::quit();
}
