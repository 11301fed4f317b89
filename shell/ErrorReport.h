#pragma once

#include <QString>
#include <functional>

// The "Application Error" box of the guarded procedures: what failed, in
// which procedure and at which line, and where to send a screenshot.
QString applicationErrorMessage(const QString &qualifiedName, int line, const QString &description);
void ShowApplicationError(const QString &qualifiedName, int line, const QString &description);

// For handlers that are not guarded procedures (window loading, drops,
// pointer and preview handlers): runs the handler, and shows any failure's
// description in a plain box so that the program stays usable.
void reportUnguardedFailures(const std::function<void()> &handler);
void showUnguardedFailure(const QString &description);
