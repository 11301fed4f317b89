#pragma once

#include <QString>
#include <functional>
#include <utility>

// Shows a failure of a guarded procedure to the user. The program installs the
// "Application Error" box here at start-up; until then failures go to qWarning.
using ErrorReporter =
    std::function<void(const QString &qualifiedName, int line, const QString &description)>;
void setErrorReporter(ErrorReporter reporter);

// A procedure whose statements carry fixed line numbers. Each numbered
// statement runs through step() or test(); when one fails, the user is shown
// the failure with the procedure's name and that line, and the procedure goes
// on with its next statement. A failure inside a routine that a step calls is
// reported with the step's line, and the rest of that routine is skipped.
class Procedure
{
public:
    // name is the window or module and the procedure, e.g. "Form1.PushButton2_Click".
    explicit Procedure(QString name) : m_name(std::move(name)) {}

    // Runs one numbered statement. Returns false when it failed (and was reported).
    template <typename Statement>
    bool step(int line, Statement &&statement)
    {
        m_line = line;
        try {
            std::forward<Statement>(statement)();
            return true;
        } catch (...) {
            reportCurrentException();
            return false;
        }
    }

    // Evaluates the test of a conditional. A test that fails is reported and
    // counts as true: execution goes on with the first statement of its branch.
    template <typename Condition>
    bool test(int line, Condition &&condition)
    {
        m_line = line;
        try {
            return std::forward<Condition>(condition)();
        } catch (...) {
            reportCurrentException();
            return true;
        }
    }

    QString qualifiedName() const;

    static const QString &projectTag();

private:
    void reportCurrentException();

    QString m_name;
    int m_line = 0;
};
