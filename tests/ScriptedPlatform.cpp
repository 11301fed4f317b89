/*
 * Implements the scripted platform. Each box or dialog call first records what it would show in
 * shown, then answers with the front reply from the queue, so a test must queue replies in the
 * order the program asks. Settings are read and written through a QSettings file that the object
 * owns. The clock, the time of day, random numbers and the program folder come from fields the
 * test sets.
 */
#include "tests/ScriptedPlatform.h"

#include "shell/QtPlatform.h"

#include <QWidget>

ScriptedPlatform::ScriptedPlatform(const QString &settingsFile)
{
    m_settingsPath = settingsFile;
    // An empty path makes a fresh temporary folder, owned by m_settingsDir for this object's
    // lifetime, so each instance gets settings of its own.
    if (m_settingsPath.isEmpty()) {
        m_settingsDir = std::make_unique<QTemporaryDir>();
        m_settingsPath = m_settingsDir->filePath(QStringLiteral("Quillmark.conf"));
    }
    m_settings = std::make_unique<QSettings>(m_settingsPath, QSettings::IniFormat);
}

ScriptedPlatform::~ScriptedPlatform() = default;

QList<ScriptedPlatform::Shown> ScriptedPlatform::messageBoxes() const
{
    QList<Shown> boxes;
    for (const Shown &s : shown) {
        if (s.kind == Kind::MessageBox)
            boxes.append(s);
    }
    return boxes;
}

ScriptedPlatform::Reply ScriptedPlatform::take()
{
    if (replies.empty())
        return {};
    Reply reply = std::move(replies.front());
    replies.pop_front();
    return reply;
}

void ScriptedPlatform::record(Shown s, QWidget *owner)
{
    // Takes the top-level window's objectName, so a box raised from a child widget still names its
    // form, for example Form1.
    s.ownerName = owner ? owner->window()->objectName() : QString();
    shown.append(s);
    // The hook runs after the entry is appended, so a test reacting to it already finds this box
    // at the end of shown.
    if (onShown)
        onShown(shown.last());
}

Platform::Answer ScriptedPlatform::messageBox(QWidget *owner, const QString &text, Buttons buttons, Icon icon,
                                              const QString &title)
{
    Shown s{Kind::MessageBox, text, title.isEmpty() ? applicationTitle() : title, icon, buttons, {}, {}, {}};
    record(s, owner);
    // A reply is taken even for an Ok-only box, so such a box still uses up one queued answer;
    // returning Ok regardless keeps it from ever answering Yes or No.
    const Reply reply = take();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Anything but Yes counts as No, including an empty queue or a reply that only carries text.
    return reply.answer == Answer::Yes ? Answer::Yes : Answer::No;
}

QString ScriptedPlatform::inputBox(QWidget *owner, const QString &prompt, const QString &title,
                                   const QString &defaultText)
{
    record({Kind::InputBox, prompt, title.isEmpty() ? applicationTitle() : title, Icon::None, Buttons::Ok,
            defaultText, {}, {}},
           owner);
    return take().text;
}

QString ScriptedPlatform::openFiles(QWidget *owner, const QString &title, const QList<FileFilter> &filters)
{
    record({Kind::OpenFiles, title, title, Icon::None, Buttons::Ok, {}, filters, {}}, owner);
    return take().text;
}

QString ScriptedPlatform::browseForFolder(QWidget *owner, const QString &prompt, const QString &start)
{
    record({Kind::BrowseForFolder, prompt, {}, Icon::None, Buttons::Ok, start, {}, {}}, owner);
    return take().text;
}

void ScriptedPlatform::openInShell(const QUrl &url)
{
    opened.append(url);
}

std::optional<QString> ScriptedPlatform::readSetting(const QString &key)
{
    return readSettingFrom(*m_settings, key);
}

void ScriptedPlatform::writeSetting(const QString &key, const QString &value)
{
    writeSettingTo(*m_settings, key, value);
}

double ScriptedPlatform::secondsSinceMidnight()
{
    return timeOfDay;
}

qint64 ScriptedPlatform::monotonicMilliseconds()
{
    // Each reading advances before it returns: with the defaults the first reading is 100 and the
    // next is 200.
    clockNow += clockStep;
    if (onClockRead)
        onClockRead(clockNow);
    return clockNow;
}

void ScriptedPlatform::seedRandom(float seed)
{
    seeds.append(seed);
}

double ScriptedPlatform::nextRandom()
{
    // An exhausted queue yields 0.0 instead of failing.
    if (randoms.empty())
        return 0.0;
    const double r = randoms.front();
    randoms.pop_front();
    return r;
}

bool ScriptedPlatform::isDevelopmentRun()
{
    return developmentRun;
}

QString ScriptedPlatform::programFolder()
{
    return folderOfProgram;
}

void ScriptedPlatform::endProgram()
{
    ++programEnds;
}
