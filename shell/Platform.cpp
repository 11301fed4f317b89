/*
 * Keeps the one process-wide Platform and, whenever one is set, routes the error reports of
 * guarded procedures to the application's message box, clearing that route when the platform is
 * unset.
 */
#include "shell/Platform.h"

#include "engine/Procedure.h"
#include "shell/ErrorReport.h"

namespace {
Platform *currentPlatform = nullptr;
}

Platform &platform()
{
    Q_ASSERT(currentPlatform);
    return *currentPlatform;
}

void setPlatform(Platform *p)
{
    currentPlatform = p;
    if (p)
        setErrorReporter(&ShowApplicationError);
    else
        setErrorReporter({});
}

Platform::Answer Platform::message(const QString &text, Buttons buttons, Icon icon,
                                   const QString &title, QWidget *owner)
{
    return messageBox(owner, text, buttons, icon, title.isEmpty() ? applicationTitle() : title);
}

QString displayText(const QString &text)
{
    QString shown = text;
    // Pairs are replaced first, so "\r\n" becomes one break and not two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}
