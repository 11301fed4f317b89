#pragma once

#include <QApplication>

// The program's application object. A failure that escapes an event handler
// is shown to the user in a plain box instead of ending the program.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
