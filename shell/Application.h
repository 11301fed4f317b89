#pragma once

#include <QApplication>

// The program's application object. A failure that escapes an event handler
// is shown to the user in a plain box instead of ending the program.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Ends the program with 128 + the signal's number when it is asked to
    // stop by SIGINT, SIGTERM or SIGHUP. A save under way stops between files
    // first and removes its temporary files.
    void endOnSignals();
};
