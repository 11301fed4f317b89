/*
 * Holds the fixed designs of the three windows in twips and turns them into pixel geometry, a
 * fixed window size and a focus order. apply looks each designed control up by objectName among
 * the window's descendants, so controls must be created and named before it runs, and names it
 * cannot find are skipped. Each design is a function-local static, built on first use and returned
 * by reference.
 */
#include "shell/Layouts.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Layouts {

int pixels(double twips)
{
    // Rounds to the nearest pixel: 2565 twips is exactly 171 pixels, while 1030 twips is 68.67 and
    // becomes 69.
    return int(std::lround(twips / kTwipsPerPixel));
}

const WindowDesign &form1()
{
    static const WindowDesign design{
        8040, 6045,
        {
            {"ListView1", 120, 120, 7800, 2565, 0},
            {"PushButton1", 120, 2790, 3840, 405, 7},
            {"PushButton5", 4080, 2790, 3840, 405, 8},
            {"PushButton3", 120, 3310, 3840, 405, 11},
            {"PushButton7", 4080, 3310, 3840, 405, 10},
            {"Frame1", 120, 3810, 7800, 1030, 2},
            {"Option1", 240, 300, 2295, 255, 3},
            {"Option2", 240, 650, 2505, 255, 4},
            {"CheckNamesOnly", 4080, 300, 3480, 255, 5},
            {"CheckKeepSubfolders", 4080, 650, 3480, 255, 6},
            {"PushButton2", 120, 4980, 7800, 405, 9},
            {"ProgressBar1", 120, 5520, 7800, 405, 1},
        }};
    return design;
}

const WindowDesign &form2()
{
    static const WindowDesign design{
        8040, 6540,
        {
            {"ListView1", 120, 120, 7800, 1815, 0},
            {"Text2", 120, 2025, 7800, 3045, 1},
            {"Text3", 8280, 120, 2295, 1815, 7},
            {"Frame1", 120, 5130, 7800, 780, 6},
            {"Text1", 240, 300, 6660, 345, 2},
            {"PushButton7", 6960, 300, 600, 345, 3},
            {"PushButton8", 120, 6030, 3840, 405, 4},
            {"PushButton6", 4080, 6030, 3840, 405, 5},
        }};
    return design;
}

const WindowDesign &splash()
{
    static const WindowDesign design{
        4560, 3030,
        {
            {"Check1", 120, 1200, 4215, 375, 0},
            {"Image1", 120, 240, 1215, 855, -1},
        }};
    return design;
}

void place(QWidget *control, double left, double top, double width, double height)
{
    control->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
}

void apply(QWidget *window, const WindowDesign &design)
{
    // The client area is fixed, so the window cannot be resized; 8040 by 6045 twips gives 536 by
    // 403 pixels.
    window->setFixedSize(pixels(design.clientWidth), pixels(design.clientHeight));
    QList<std::pair<int, QWidget *>> tabOrder;
    for (const Placement &p : design.controls) {
        auto *control = window->findChild<QWidget *>(QLatin1String(p.name));
        if (!control)
            continue;
        place(control, p.left, p.top, p.width, p.height);
        // A negative tab, such as the splash picture's -1, places the control without giving it a
        // tab index.
        if (p.tab < 0)
            continue;
        control->setProperty("tabIndex", p.tab);
        // Frames and progress bars keep their place in the design but take no focus.
        if (control->focusPolicy() != Qt::NoFocus)
            tabOrder.append({p.tab, control});
    }
    // Sorting by tab index and then chaining each control to the next gives the designed order,
    // whatever the order of the design list; gaps left by skipped controls do not matter.
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
}

QFont windowFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont pushButtonFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}

} // namespace Layouts
