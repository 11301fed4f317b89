#pragma once

#include <QDir>
#include <QString>
#include <exception>

// A failure that a guarded procedure reports to the user. The description is
// the platform's own wording of what went wrong (QFile::errorString() and the
// like), optionally with the path it concerns.
class Failure : public std::exception
{
public:
    explicit Failure(QString description) : m_description(std::move(description)) {}
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return "Quillmark failure"; }

private:
    QString m_description;
};

// A path as failure messages show it: in the system's separators, with the
// middle of a very long path left out so that the message stays readable.
inline QString shownPath(const QString &path)
{
    constexpr qsizetype kShown = 240;
    const QString native = QDir::toNativeSeparators(path);
    if (native.size() <= kShown)
        return native;
    return native.left(kShown / 2) + QStringLiteral(" \u2026 ") + native.right(kShown / 2);
}
