/*
 * Checks the program's two windows against their design: geometry given in twips, tab order, fonts
 * and colours, fixed size and icon, readable text and visible check states under a dark palette,
 * and accessible names. Each test builds its own Program fixture, starts the main window and,
 * where needed, converts one file, a.htm holding "<a>", to open the results window. Helpers in the
 * anonymous namespace follow the focus chain, check that children lie inside their window, measure
 * text contrast in grabbed pictures and flatten the accessibility tree. A DarkTheme must be
 * constructed before the Program, so the windows are built under its palette and destroyed before
 * the saved palette returns.
 */
#include "ProgramFixture.h"
#include "TestFiles.h"

#include "shell/FileListView.h"
#include "results/PreviewView.h"
#include "shell/Layouts.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// A rectangle of the window designs, in twips.
QRect twips(double left, double top, double width, double height)
{
    // Each value is converted on its own, so the right edge is pixels(left) + pixels(width) - 1
    // rather than pixels(left + width) - 1; the progress bar check in mainWindowAsDesigned tests
    // that the two agree.
    return QRect(Layouts::pixels(left), Layouts::pixels(top), Layouts::pixels(width), Layouts::pixels(height));
}

// Follows the focus chain from first and records, in visiting order, the names found in names,
// each only once. It stops on a null link or on returning to first. The result always begins with
// first's own name, whether or not names contains it, so callers start from the control expected
// first.
QStringList tabChain(QWidget *first, const QStringList &names)
{
    QStringList order{first->objectName()};
    for (QWidget *w = first->nextInFocusChain(); w && w != first; w = w->nextInFocusChain()) {
        if (names.contains(w->objectName()) && !order.contains(w->objectName()))
            order.append(w->objectName());
    }
    return order;
}

void checkInside(QWidget *window, const QStringList &except)
{
    // Only direct children with an object name are checked, and their geometry is in the window's
    // coordinates, so a nested control is covered only through its parent's rectangle.
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName().isEmpty() || except.contains(child->objectName()))
            continue;
        QVERIFY2(window->rect().contains(child->geometry()), qPrintable(child->objectName()));
    }
}
// A desktop theme with light text on dark backgrounds, for as long as it lives.
struct DarkTheme
{
    // The saved palette is taken before the dark one is set, so the destructor restores whatever
    // was in force before this object existed.
    DarkTheme() : saved(QGuiApplication::palette())
    {
        // Roles not listed keep the default palette's colours.
        QPalette dark;
        for (auto [role, colour] : {std::pair{QPalette::Window, QColor(0x24, 0x24, 0x24)},
                                    std::pair{QPalette::WindowText, QColor(0xee, 0xee, 0xee)},
                                    std::pair{QPalette::Base, QColor(0x1c, 0x1c, 0x1c)},
                                    std::pair{QPalette::Text, QColor(0xee, 0xee, 0xee)},
                                    std::pair{QPalette::Button, QColor(0x30, 0x30, 0x30)},
                                    std::pair{QPalette::ButtonText, QColor(0xee, 0xee, 0xee)},
                                    std::pair{QPalette::Highlight, QColor(0x35, 0x84, 0xe4)},
                                    std::pair{QPalette::HighlightedText, QColor(Qt::white)}})
            dark.setColor(role, colour);
        QApplication::setPalette(dark);
    }
    ~DarkTheme() { QApplication::setPalette(saved); }
    QPalette saved;
};

// Relative luminance of an sRGB colour: each channel is linearised, with a linear piece below
// 0.03928 and a 2.4 power curve above it, then the channels are weighted, green most. White gives
// 1 and black gives 0.
double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance always goes on top, so the ratio runs from 1 for equal colours to 21
    // for white against black: (1 + 0.05) / (0 + 0.05).
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The contrast of the text drawn in area of a window's picture: the most
// common colour there is the background, the text's own colour is the one
// that stands out from it most.
double textContrast(const QImage &picture, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y)];
    // Key 0 never appears in an RGB32 picture, whose pixels carry full alpha, so its count reads
    // as 0 and the first colour seen replaces it. On a tie, the colour met first in hash order
    // stays the background.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    // Starting at 1, an empty area gives a contrast of 1, which fails any caller requiring 4.5.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = qMax(best, contrast(QColor(it.key()), QColor(background)));
    return best;
}

// Every node below an accessible interface, depth first.
QList<QAccessibleInterface *> accessibleTree(QAccessibleInterface *root)
{
    // The root itself is left out; null children are skipped along with everything below them.
    QList<QAccessibleInterface *> all;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i)) {
            all.append(child);
            all += accessibleTree(child);
        }
    }
    return all;
}

} // namespace

// Qt Test runs each private slot as a test function, in declaration order.
class LayoutsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainWindowAsDesigned();
    void resultsWindowAsDesigned();
    void windowsHaveFixedSizeAndTheIcon();
    void labelsStayReadableUnderADarkTheme();
    void choicesShowTheirStateUnderADarkTheme();
    void systemColouredControlsFollowADarkTheme();
    void assistiveTechnologySeesNamedControls();
};

void LayoutsTest::mainWindowAsDesigned()
{
    Program program;
    Form1 &form = program.start();
    // The pair matches 15 twips per pixel: 8040 / 15 = 536 and 6045 / 15 = 403.
    QCOMPARE(form.size(), QSize(536, 403)); // 8040 x 6045
    QCOMPARE(form.ListView1->geometry(), twips(120, 120, 7800, 2565));
    QCOMPARE(form.PushButton1->geometry(), twips(120, 2790, 3840, 405));
    QCOMPARE(form.PushButton5->geometry(), twips(4080, 2790, 3840, 405));
    QCOMPARE(form.PushButton3->geometry(), twips(120, 3310, 3840, 405));
    QCOMPARE(form.PushButton7->geometry(), twips(4080, 3310, 3840, 405));
    QCOMPARE(form.Frame1->geometry(), twips(120, 3810, 7800, 1030));
    // The option buttons and check boxes are placed from Frame1's corner, not the window's, so 240
    // twips puts them 120 twips inside the frame.
    QCOMPARE(form.Option1->geometry(), twips(240, 300, 2295, 255));
    QCOMPARE(form.Option2->geometry(), twips(240, 650, 2505, 255));
    QCOMPARE(form.CheckKeepSubfolders->geometry(), twips(4080, 650, 3480, 255));
    QCOMPARE(form.CheckNamesOnly->geometry(), twips(4080, 300, 3480, 255));
    QCOMPARE(form.CheckNamesOnly->text(), u"Tag and attribute names only"_s);
    QVERIFY(!form.CheckNamesOnly->isChecked());
    QCOMPARE(form.CheckNamesOnly->font(), form.font());
    QVERIFY(!form.CheckKeepSubfolders->isChecked());
    QCOMPARE(form.CheckKeepSubfolders->font(), form.font());
    QCOMPARE(form.CheckKeepSubfolders->palette().color(form.CheckKeepSubfolders->backgroundRole()), QColor(Qt::white));
    QCOMPARE(form.PushButton2->geometry(), twips(120, 4980, 7800, 405));
    QCOMPARE(form.ProgressBar1->geometry(), twips(120, 5520, 7800, 405));
    // 5520 + 405 = 5925; geometry().bottom() is the last row, hence the + 1, and the sum converted
    // at once must land on the same pixel as the two pieces converted apart.
    QCOMPARE(form.ProgressBar1->geometry().bottom() + 1, Layouts::pixels(5925));
    checkInside(&form, {});

    const QStringList names{u"ListView1"_s, u"ProgressBar1"_s, u"Frame1"_s, u"Option1"_s, u"Option2"_s,
                            u"CheckNamesOnly"_s, u"CheckKeepSubfolders"_s, u"PushButton1"_s, u"PushButton5"_s, u"PushButton2"_s, u"PushButton7"_s, u"PushButton3"_s};
    // Every control, including the progress bar and frame that take no focus, carries a tabIndex
    // equal to its place in names, so ProgressBar1 is 1 and Frame1 is 2.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(form.findChild<QWidget *>(names[i])->property("tabIndex").toInt(), i);
    // The progress bar and the frame take no focus; Tab visits the rest in the designed order.
    const QStringList focusable{u"ListView1"_s, u"Option1"_s, u"Option2"_s, u"CheckNamesOnly"_s, u"CheckKeepSubfolders"_s, u"PushButton1"_s,
                                u"PushButton5"_s, u"PushButton2"_s, u"PushButton7"_s, u"PushButton3"_s};
    QCOMPARE(tabChain(form.ListView1, focusable), focusable);

    QCOMPARE(form.font().family(), u"Arial"_s);
    QCOMPARE(form.font().pointSizeF(), 9.0);
    QVERIFY(form.font().bold());
    QCOMPARE(form.ListView1->font().pointSizeF(), 9.0);
    QCOMPARE(form.PushButton2->font().pointSizeF(), 11.25);
    QVERIFY(form.PushButton2->font().bold());
    QCOMPARE(form.palette().color(form.backgroundRole()), QColor(Qt::white));
    QCOMPARE(form.Option1->palette().color(form.Option1->backgroundRole()), QColor(Qt::white));

    // The frame's panel is as white as the window: no shaded blocks behind the captions.
    const QImage frame = form.Frame1->grab().toImage();
    // Four points on the frame's panel: near the bottom middle, near the top right, at the left
    // middle and at the centre. Any point covered by a child widget is skipped, so only the
    // frame's own background is tested.
    for (const QPoint &inside : {QPoint(frame.width() / 2, frame.height() - 8), QPoint(frame.width() - 12, 15),
                                 QPoint(10, frame.height() / 2), QPoint(frame.width() / 2, frame.height() / 2)}) {
        if (!form.Frame1->childAt(inside))
            QCOMPARE(QColor(frame.pixel(inside)), QColor(Qt::white));
    }
    const QImage option = form.Option1->grab().toImage();
    QCOMPARE(QColor(option.pixel(option.width() - 2, 1)), QColor(Qt::white));
    // The very last row at mid-width is the frame's border line, which is drawn in the palette's
    // Mid colour rather than white.
    QCOMPARE(QColor(frame.pixel(frame.width() / 2, frame.height() - 1)).rgb(), form.palette().color(QPalette::Mid).rgb());
    // The progress bar shows no text.
    QVERIFY(!form.ProgressBar1->isTextVisible());
}

void LayoutsTest::resultsWindowAsDesigned()
{
    Program program;
    Form2 &results = program.convert({program.file(u"a.htm"_s, "<a>")});
    QCOMPARE(results.size(), QSize(536, 436)); // 8040 x 6540
    QCOMPARE(results.ListView1->geometry(), twips(120, 120, 7800, 1815));
    QCOMPARE(results.Text2->geometry(), twips(120, 2025, 7800, 3045));
    QCOMPARE(results.Text3->geometry(), twips(8280, 120, 2295, 1815));
    QCOMPARE(results.Frame1->geometry(), twips(120, 5130, 7800, 780));
    // Text1 and PushButton7 are placed from Frame1's corner, as the options are on the main
    // window.
    QCOMPARE(results.Text1->geometry(), twips(240, 300, 6660, 345));
    QCOMPARE(results.PushButton7->geometry(), twips(6960, 300, 600, 345));
    QCOMPARE(results.PushButton8->geometry(), twips(120, 6030, 3840, 405));
    QCOMPARE(results.PushButton6->geometry(), twips(4080, 6030, 3840, 405));
    // Everything lies inside the window but element 0 of the text store, which is never seen.
    checkInside(&results, {u"Text3"_s});
    // Text3 starts at 8280 twips, beyond the 8040-twip width, so it exists but is never on screen;
    // it also takes no focus.
    QVERIFY(results.Text3->geometry().left() >= results.width());
    QCOMPARE(results.Text3->focusPolicy(), Qt::NoFocus);

    const QStringList names{u"ListView1"_s, u"Text2"_s, u"Text1"_s, u"PushButton7"_s, u"PushButton8"_s, u"PushButton6"_s};
    QCOMPARE(tabChain(results.ListView1, names), names);
    // Frame1 and Text3 follow the six controls of the chain, at 6 and 7.
    QCOMPARE(results.Frame1->property("tabIndex").toInt(), 6);
    QCOMPARE(results.Text3->property("tabIndex").toInt(), 7);
    QCOMPARE(results.Text2->font().pointSizeF(), 9.0);
    QCOMPARE(results.PushButton8->font().pointSizeF(), 11.25);
    // Its load gives it and its frame the desktop's button-face colour.
    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Button);
    QCOMPARE(results.palette().color(results.backgroundRole()), buttonFace);
    QCOMPARE(results.Frame1->palette().color(results.Frame1->backgroundRole()), buttonFace);
}

void LayoutsTest::windowsHaveFixedSizeAndTheIcon()
{
    Program program;
    program.convert({program.file(u"a.htm"_s, "<a>")});
    for (QWidget *window : {static_cast<QWidget *>(program.main.get()), static_cast<QWidget *>(program.results())}) {
        // Equal minimum and maximum sizes make the window impossible to resize.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowIcon().availableSizes().contains(QSize(32, 32)));
        QCOMPARE(window->windowTitle(), u"Quillmark"_s);
    }
}

void LayoutsTest::labelsStayReadableUnderADarkTheme()
{
    DarkTheme dark;
    Program program;
    Form1 &form = program.start();
    Form2 &results = program.convert({program.file(u"a.htm"_s, "<a>")});
    struct Label
    {
        QWidget *window;
        QWidget *control;
        // Only an estimate: the area is clipped to the window's picture later, and a too-large
        // rectangle merely takes in more background.
        QRect text; // where the control draws its caption, in its own coordinates
    };
    QList<Label> labels;
    for (QWidget *window : {static_cast<QWidget *>(&form), static_cast<QWidget *>(&results)}) {
        for (QGroupBox *frame : window->findChildren<QGroupBox *>())
            labels.append({window, frame, QRect(8, 0, frame->fontMetrics().horizontalAdvance(frame->title()) + 4,
                                                frame->fontMetrics().height())});
    }
    for (QAbstractButton *choice : form.findChildren<QAbstractButton *>()) {
        // Push buttons are left out, so only the two option buttons and two check boxes are added.
        if (qobject_cast<QPushButton *>(choice))
            continue;
        QStyleOptionButton option;
        option.initFrom(choice);
        const bool radio = qobject_cast<QRadioButton *>(choice);
        // The style's contents rectangle covers the caption beside the indicator, not the
        // indicator itself.
        labels.append({&form, choice, choice->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents
                                                                              : QStyle::SE_CheckBoxContents,
                                                                        &option, choice)});
    }
    QCOMPARE(labels.size(), 6); // two frames, two options, two check boxes
    // The tags in the preview, on the theme's own background.
    Form2 &shown = results;
    QCOMPARE(shown.Text2->toPlainText(), u"<A>"_s);
    // Characters 0 to 2 are the whole "<A>", so the united rectangle covers the complete tag in
    // viewport coordinates.
    const QRect tag = shown.Text2->characterRect(0).united(shown.Text2->characterRect(2)).toAlignedRect();
    labels.append({&shown, shown.Text2->viewport(), tag});
    for (const Label &label : labels) {
        const QImage picture = label.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = picture.devicePixelRatio();
        // The grabbed image is in device pixels, so both the mapped corner and the size are scaled
        // by its ratio; at ratio 2 a 40 x 16 caption becomes 80 x 32.
        const QRect area(label.control->mapTo(label.window, label.text.topLeft()) * ratio, label.text.size() * ratio);
        // Intersecting with the picture keeps pixel() within bounds when the estimated area spills
        // past the window's edge.
        const double measured = textContrast(picture, area & picture.rect());
        // 4.5:1 is the usual minimum contrast for normal-sized text.
        QVERIFY2(measured >= 4.5, qPrintable(u"%1 of %2: contrast %3:1"_s.arg(label.control->objectName(),
                                                                              label.window->objectName())
                                                  .arg(measured, 0, 'f', 2)));
    }
}

// On the design's white frame, an option button or check box that is off
// looks off (a light indicator, as on any light window), and turning it on
// shows.
void LayoutsTest::choicesShowTheirStateUnderADarkTheme()
{
    DarkTheme dark;
    Program program;
    Form1 &form = program.start();
    // The darkest pixel inside the indicator, within its border.
    const auto darkestInside = [&](QAbstractButton *choice) {
        QStyleOptionButton option;
        option.initFrom(choice);
        const bool radio = qobject_cast<QRadioButton *>(choice);
        const QRect indicator = choice->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, choice);
        const QImage picture = choice->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = picture.devicePixelRatio();
        // A 5 x 5 logical-pixel square centred on the indicator, scaled to device pixels, stays
        // clear of the indicator's border.
        const QRect inside(indicator.center() * ratio - QPoint(2, 2) * ratio, QSize(5, 5) * ratio);
        QColor darkest(Qt::white);
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor pixel(picture.pixel(x, y));
                // Lightness here is QColor's HSL value, from 0 to 255.
                if (pixel.lightness() < darkest.lightness())
                    darkest = pixel;
            }
        }
        return darkest;
    };
    for (QAbstractButton *choice : {static_cast<QAbstractButton *>(form.Option2),
                                    static_cast<QAbstractButton *>(form.CheckNamesOnly),
                                    static_cast<QAbstractButton *>(form.CheckKeepSubfolders)}) {
        QVERIFY(!choice->isChecked());
        const QColor off = darkestInside(choice);
        // Off must read as light: nothing darker than lightness 200 inside the indicator.
        QVERIFY2(off.lightness() > 200, qPrintable(u"%1 off: %2"_s.arg(choice->objectName(), off.name())));
        choice->setChecked(true);
        const QColor on = darkestInside(choice);
        // Checking must change the darkest pixel by more than 60 in either direction, so a dark
        // mark on the light box or a filled indicator both pass.
        QVERIFY2(qAbs(on.lightness() - off.lightness()) > 60,
                 qPrintable(u"%1 on: %2, off: %3"_s.arg(choice->objectName(), on.name(), off.name())));
        // Each choice is put back to unchecked before the next is tried.
        choice->setChecked(false);
    }
}

// The design fixes the white of the windows and of the frame of options, and
// leaves the lists, the boxes and the buttons the system's colours: under a
// dark theme those are dark, on the main window as on the results window.
void LayoutsTest::systemColouredControlsFollowADarkTheme()
{
    DarkTheme dark;
    const QPalette theme = QGuiApplication::palette();
    Program program;
    Form1 &form = program.start();
    Form2 &results = program.convert({program.file(u"a.htm"_s, "<a>")});
    // The empty bottom of each list is painted in the theme's Base colour.
    for (FileListView *list : {form.ListView1, results.ListView1}) {
        const QImage picture = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Three pixels in from the bottom-right corner avoids the frame; with a single file in
        // each list, that spot is below the last row.
        const QColor corner = picture.pixelColor(picture.width() - 3, picture.height() - 3);
        QVERIFY2(corner == theme.color(QPalette::Base),
                 qPrintable(u"%1: %2, the theme's %3"_s.arg(list->window()->objectName(), corner.name(),
                                                           theme.color(QPalette::Base).name())));
    }
    for (QWidget *control : {static_cast<QWidget *>(form.PushButton2), static_cast<QWidget *>(form.ProgressBar1),
                             static_cast<QWidget *>(results.Text1), static_cast<QWidget *>(results.PushButton7)}) {
        // All four roles must equal the theme's, so none of these controls may carry a fixed
        // colour from the design.
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Button, QPalette::ButtonText})
            QVERIFY2(control->palette().color(role) == theme.color(role),
                     qPrintable(u"%1: role %2 is %3"_s.arg(control->objectName()).arg(int(role))
                                    .arg(control->palette().color(role).name())));
    }
    // The design's own white stays, with its black captions.
    QCOMPARE(form.palette().color(form.backgroundRole()), QColor(Qt::white));
    // Black captions on the white frame hold whatever the theme's text colour is.
    QCOMPARE(form.Frame1->palette().color(QPalette::WindowText), QColor(Qt::black));
}

void LayoutsTest::assistiveTechnologySeesNamedControls()
{
    Program program;
    Form1 &form = program.start();
    Form2 &results = program.convert({program.file(u"a.htm"_s, "<a>")});
    const auto nameOf = [](QObject *object) {
        // Takes for granted that each of these widgets has an accessible interface.
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QCOMPARE(nameOf(form.ListView1), u"HTML File(s)"_s);
    QCOMPARE(nameOf(form.ProgressBar1), u"Progress"_s);
    QCOMPARE(nameOf(results.ListView1), u"Preview"_s);
    QCOMPARE(nameOf(results.Text2), u"Converted text"_s);
    QCOMPARE(nameOf(results.Text1), u"Save Results To This Folder"_s);

    for (QWidget *window : {static_cast<QWidget *>(&form), static_cast<QWidget *>(&results)}) {
        QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window);
        // Each top-level window is exposed as a Window whose name is the title checked in
        // windowsHaveFixedSizeAndTheIcon.
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), u"Quillmark"_s);
        for (QAccessibleInterface *node : accessibleTree(frame)) {
            // The hidden text store is not there at all.
            QVERIFY(node->object() != results.Text3);
            QVERIFY(!node->text(QAccessible::Value).contains(u"RichTextBox1"_s));
            // Every control a user can reach has a name.
            auto *widget = qobject_cast<QWidget *>(node->object());
            // Reachable means a widget inside this window that takes focus, or a progress bar,
            // which takes none but still reports progress.
            if (widget && widget->parentWidget() && widget->parentWidget()->window() == window
                && (widget->focusPolicy() != Qt::NoFocus || qobject_cast<QProgressBar *>(widget)))
                QVERIFY2(!node->text(QAccessible::Name).isEmpty(), qPrintable(widget->objectName()));
            // Parent and child agree on where the child is.
            QAccessibleInterface *parent = node->parent();
            // A node that its parent cannot find among its children would break navigation from
            // either end.
            QVERIFY(parent && parent->indexOfChild(node) >= 0);
        }
    }
}

// The macro is given LayoutsTest as the test class, and the moc output included after it supplies
// the meta-object through which Qt Test finds the slots.
QUILLMARK_GUI_TEST_MAIN(LayoutsTest)
#include "tst_layouts.moc"
