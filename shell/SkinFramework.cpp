/*
 * Loads a skin as a Qt style sheet, checks that Qt can parse it, and applies it to a window. The
 * check installs a temporary message handler that notes Qt's parse warnings while a throwaway
 * widget is polished with the sheet, then restores the previous handler.
 */
#include "shell/SkinFramework.h"

#include "engine/Failure.h"

#include <QDir>
#include <QFile>
#include <QWidget>

namespace {
bool parseFailed = false;
QtMessageHandler previousHandler = nullptr;

void catchParseWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Other messages go on to the handler that was in place before, so none are swallowed.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Could not parse")))
        parseFailed = true;
    else if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

bool isValidStyleSheet(const QString &styleSheet)
{
    // Qt parses a style sheet when a widget using it is polished, and says so
    // in a warning when it cannot.
    parseFailed = false;
    previousHandler = qInstallMessageHandler(catchParseWarnings);
    {
        QWidget probe;
        probe.setStyleSheet(styleSheet);
        probe.ensurePolished();
    }
    // The probe is destroyed before the handler is restored, so warnings from its teardown are
    // caught as well.
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    return !parseFailed;
}

void SkinFramework::LoadSkin(const QString &path, const QString &section)
{
    Q_UNUSED(section);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure(QStringLiteral("Cannot load the skin \"%1\": %2")
                          .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QString styleSheet = QString::fromUtf8(file.readAll());
    if (!isValidStyleSheet(styleSheet))
        throw Failure(QStringLiteral("Cannot load the skin \"%1\": it is not a valid style sheet")
                          .arg(QDir::toNativeSeparators(path)));
    // The path and the sheet change only after both checks pass, so a failed load keeps the
    // previous skin.
    m_path = path;
    m_styleSheet = styleSheet;
}

void SkinFramework::ApplyWindow(QWidget *window)
{
    if (m_path.isEmpty())
        throw Failure(QStringLiteral("No skin is loaded"));
    window->setStyleSheet(m_styleSheet);
}
