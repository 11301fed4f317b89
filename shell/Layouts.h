#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QWidget;

// The designed layout of the windows, in twips (1440 per inch). One pixel of
// 96 dpi is 15 twips; Qt's high-DPI scaling takes it from there.
namespace Layouts {

constexpr double kTwipsPerPixel = 15.0;
int pixels(double twips);

struct Placement
{
    const char *name; // the control's objectName
    double left, top, width, height;
    int tab; // position in the window's tab order, -1 for none
};

struct WindowDesign
{
    double clientWidth, clientHeight;
    QList<Placement> controls;
};

const WindowDesign &form1();
const WindowDesign &form2();
const WindowDesign &splash();

// Sizes the window's client area and places and orders its named controls.
// The window keeps its size; it has a minimise button but no maximise button.
void apply(QWidget *window, const WindowDesign &design);
// Places one control; positions are relative to its parent.
void place(QWidget *control, double left, double top, double width, double height);

QFont windowFont();     // Arial 9 point bold: windows, lists, frames, text
QFont pushButtonFont(); // Arial 11.25 point bold

} // namespace Layouts
