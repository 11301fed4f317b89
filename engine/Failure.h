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

// A name as the lists and boxes show it: control characters and line and
// paragraph separators as visible symbols, never as breaks.
inline QString visibleName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            shown += QChar(0x2400 + u); // the Control Pictures block: U+240A for a line feed
        else if (u == 0x7F)
            shown += QChar(0x2421);
        else if (u == 0x85 || u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// A path as failure messages show it: in the system's separators, its control
// characters visible, with the middle of a very long path left out so that
// the message stays readable.
inline QString shownPath(const QString &path)
{
    constexpr qsizetype kShown = 240;
    const QString native = visibleName(QDir::toNativeSeparators(path));
    if (native.size() <= kShown)
        return native;
    return native.left(kShown / 2) + QStringLiteral(" \u2026 ") + native.right(kShown / 2);
}
