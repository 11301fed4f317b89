/*
 * Builds and shows the failure boxes: the Application Error box names the procedure and line,
 * while unguarded handlers get a plain box with the description alone. reportUnguardedFailures
 * catches every exception so that one failing handler leaves the program running.
 */
#include "shell/ErrorReport.h"

#include "engine/Failure.h"
#include "shell/Platform.h"

#include <QApplication>
#include <new>

namespace {
const QString supportAddress = QStringLiteral("support@marrowfen.example");
}

QString applicationErrorMessage(const QString &qualifiedName, int line, const QString &description)
{
    // The description and the location are joined by CR LF, and the request line follows after two
    // CRs.
    return description + QLatin1String("\r\n") + QLatin1String("in ") + qualifiedName + QLatin1Char(' ')
           + QLatin1String("at line ") + QString::number(line) + QLatin1Char('\r') + QLatin1Char('\r')
           + QLatin1String("Please email screenshot of this message to ") + supportAddress;
}

void ShowApplicationError(const QString &qualifiedName, int line, const QString &description)
{
    platform().messageBox(QApplication::activeWindow(), applicationErrorMessage(qualifiedName, line, description),
                          Platform::Buttons::Ok, Platform::Icon::Exclamation,
                          QStringLiteral("Application Error"));
}

void showUnguardedFailure(const QString &description)
{
    platform().message(description, Platform::Buttons::Ok, Platform::Icon::Exclamation, {},
                       QApplication::activeWindow());
}

void reportUnguardedFailures(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Failure &failure) {
        showUnguardedFailure(failure.description());
    } catch (const std::bad_alloc &) {
        showUnguardedFailure(QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        showUnguardedFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showUnguardedFailure(QStringLiteral("Unknown failure"));
    }
}
