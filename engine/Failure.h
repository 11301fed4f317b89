#pragma once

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
