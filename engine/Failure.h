#pragma once

#include <QDir>
#include <QString>
#include <exception>
#include <system_error>

// A failure that a guarded procedure reports to the user.
//
// Most failures are data: what was being done (action), to which file
// (path; for a temporary file, related is the file it was to replace), the
// system's reason in its own words and its error number. Each front end words
// them its own way: the windows show description(), the sentence their boxes
// have always shown; the command line names the path and the action.
// A failure made from a finished sentence alone has the action Other.
class Failure : public std::exception
{
public:
    enum class Action : quint8 {
        Other,           // description() says it all
        Open,            // opening a listed file
        Read,            // reading a listed file
        List,            // listing a folder
        Encode,          // turning converted text into the file's encoding
        Plan,            // deciding where a row is saved
        CreateFolder,    // creating a missing folder below the output folder
        CreateTemporary, // creating the temporary file in the target's folder
        WriteTemporary,  // writing or closing the temporary file
        FlushTemporary,  // making the temporary file's content durable
        Replace,         // putting the temporary file in the target's place
        Vanished,        // the target was deleted since it was converted
        ReplacedOnDisk,  // the target was replaced by another file since it was converted
        Edited,          // the target was edited since it was converted
        FlushFolder,     // making a folder's new names durable
    };

    explicit Failure(QString description) : m_description(std::move(description)) {}
    Failure(Action action, QString path, QString reason, int error, QString description, QString related = {})
        : m_action(action), m_path(std::move(path)), m_related(std::move(related)), m_reason(std::move(reason)),
          m_error(error), m_description(std::move(description))
    {
    }

    Action action() const noexcept { return m_action; }
    const QString &path() const noexcept { return m_path; }
    const QString &related() const noexcept { return m_related; }
    const QString &reason() const noexcept { return m_reason; }
    int error() const noexcept { return m_error; } // errno, or 0 when the system gave none
    // The sentence the windows show.
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return "Quillmark failure"; }

private:
    Action m_action = Action::Other;
    QString m_path;
    QString m_related;
    QString m_reason;
    int m_error = 0;
    QString m_description;
};

// A name as the lists and boxes show it: control characters and line and
// paragraph separators as escapes (\n, \t, \x01), never as breaks. Escapes
// show in every font, where the Control Pictures symbols often do not.
inline QString visibleName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            shown += QLatin1String("\\n");
        else if (u == u'\r')
            shown += QLatin1String("\\r");
        else if (u == u'\t')
            shown += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7F)
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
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

// The system's wording of an error number; safe on any thread.
inline QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error));
}
