/*
 * Keeps one program-wide error reporter, which setErrorReporter replaces. When step() or test()
 * catches an exception, reportCurrentException rethrows it to turn it into a description. It then
 * passes that description, with the qualified name and the last line recorded, to the reporter, or
 * to qWarning when none is installed.
 */
#include "engine/Procedure.h"

#include "engine/Failure.h"

#include <QDebug>
#include <exception>
#include <new>

namespace {
ErrorReporter &installedReporter()
{
    static ErrorReporter reporter;
    return reporter;
}
} // namespace

void setErrorReporter(ErrorReporter reporter)
{
    installedReporter() = std::move(reporter);
}

const QString &Procedure::projectTag()
{
    static const QString tag = QStringLiteral("Plumewright11/7/2013");
    return tag;
}

QString Procedure::qualifiedName() const
{
    return projectTag() + QLatin1Char('.') + m_name;
}

void Procedure::reportCurrentException()
{
    QString description;
    try {
        // This rethrow works only while an exception is being handled, as it is in step() and
        // test(). std::bad_alloc is caught before std::exception because it derives from it.
        throw;
    } catch (const Failure &failure) {
        description = failure.description();
    } catch (const std::bad_alloc &) {
        description = QStringLiteral("Out of memory");
    } catch (const std::exception &e) {
        description = QString::fromLocal8Bit(e.what());
    } catch (...) {
        description = QStringLiteral("Unknown failure");
    }
    // An empty std::function tests false, so the log is used until a reporter is installed.
    if (const ErrorReporter &reporter = installedReporter())
        reporter(qualifiedName(), m_line, description);
    else
        qWarning().noquote() << description << "in" << qualifiedName() << "at line" << m_line;
}
