#pragma once

#include <QLine>
#include <QWidget>

class QCheckBox;
class QLabel;

// The start-up splash: a picture from the "Splash" folder beside the program,
// shown for a few seconds unless the user ticked "Hide this at next startup".
class Splash : public QWidget
{
    Q_OBJECT

public:
    // Shows the splash if it is due; returns once it is hidden again.
    static void SplashShow();
    static Splash *loadedInstance();
    static void unload();

    void Check1_Click();

    QLabel *Image1;
    QCheckBox *Check1;
    // The four frame lines, in twips: X1, Y1, X2, Y2.
    QLineF Line1, Line2, Line3, Line4;

private:
    Splash();
    // Shows the picture; false when it is not one Qt can read.
    bool showPicture(const QString &path);
    static void WaitSeconds(double duration);

    QWidget *m_frameLines;
};
