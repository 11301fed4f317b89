/*
 * Qt Test cases for the shell layer: how message boxes size themselves to their text, centring of
 * windows, skin loading, the desktop and program-folder paths, the random opening of the home
 * page, joining file-dialog results, and settings kept across restarts. Most cases create a
 * Program fixture. Its script member supplies the time, random numbers, folders and settings that
 * the shell reads. It also records what the shell seeds, opens and shows, so a case can check
 * those calls afterwards.
 */
#include "ProgramFixture.h"
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include "shell/ErrorReport.h"
#include "TestFiles.h"

#include "shell/Main.h"
#include "shell/QtPlatform.h"
#include "shell/SkinFramework.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

class ShellTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxesShowTheirTitleAndEveryLineWhole();
    void centersEvenWindowsWiderThanTheScreen();
    void skinColoursTheWindowThenAppliesTheStyleSheet();
    void noSkinKeepsTheDesignedColours();
    void desktopPathEndsInOneSeparator();
    void homePageOpensOnlyOnSeven();
    void filesBesideTheProgram();
    void dialogResultJoinsFolderAndNames();
    void settingsSurviveARestart();
};

void ShellTest::boxesShowTheirTitleAndEveryLineWhole()
{
    // The box is filled with what displayText returns, so the width and height checks below apply
    // to exactly the lines it yields.
    const QString text = displayText(applicationErrorMessage(u"Form2.PushButton6_Click"_s, 130,
                                                             u"Cannot write \"/home/user/site/index.html\": Permission denied"_s));
    for (const auto &[body, title] : {std::pair{text, u"Application Error"_s}, std::pair{u"Done."_s, u"Quillmark"_s},
                                          std::pair{u"No files added."_s, u"Quillmark"_s}}) {
        QMessageBox box(QMessageBox::Warning, title, body, QMessageBox::Ok);
        // Plain text makes each newline a line break and keeps any character from being read as
        // markup; the height check counts '\n' characters.
        box.setTextFormat(Qt::PlainText);
        // fitToText runs before show, because the checks compare the label's shown size with the
        // text's metrics.
        QtPlatform::fitToText(box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *label = box.findChild<QLabel *>(u"qt_msgbox_label"_s);
        QVERIFY(label);
        for (const QString &line : body.split(u'\n'))
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(line), qPrintable(line));
        // Each line on a line of its own: the support address is not wrapped away from its sentence.
        QCOMPARE(label->height(), label->fontMetrics().lineSpacing() * int(body.count(u'\n') + 1) + 2 * label->margin());
        // The title must fit as well: the title-bar font's advance of the title plus a 100-pixel
        // allowance.
        QVERIFY(box.width() >= QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) + 100);
    }

    // Lines longer than the screen is wide wrap, and the box stays on the screen with its text whole.
    const QString longLines = u"3 file(s) were not saved:\n\n"_s + QString(40, u'w') + u"/"_s
                              + u"a rather long folder name/"_s.repeated(8) + u"page.htm\n\nTick \"Keep subfolders\" "_s
                              + u"in the main window to save the files of a folder in subfolders of the output folder, "
                                "as they are on disk."_s;
    // The middle line is 40 'w's followed by eight repeated folder names, so fitToText has to cap
    // the box's width and let the label wrap.
    QMessageBox box(QMessageBox::Warning, u"Quillmark"_s, longLines, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    QtPlatform::fitToText(box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *label = box.findChild<QLabel *>(u"qt_msgbox_label"_s);
    QVERIFY(label);
    QVERIFY2(box.width() <= box.screen()->availableGeometry().width(), qPrintable(QString::number(box.width())));
    QVERIFY2(box.rect().contains(label->geometry()), qPrintable(u"label %1+%2 %3 wide in a box %4 wide on a screen %5 wide"_s.arg(label->x()).arg(label->width()).arg(label->sizeHint().width()).arg(box.width()).arg(box.screen()->availableGeometry().width())));
    QVERIFY(label->wordWrap());
    // heightForWidth gives the height that wrapped text needs at the label's current width; any
    // shorter label would cut off the last lines.
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(u"%1 < %2"_s.arg(label->height()).arg(label->heightForWidth(label->width()))));
}

void ShellTest::centersEvenWindowsWiderThanTheScreen()
{
    Program program;
    QWidget window;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.resize(200, 100);
    Main::CenterForm(&window);
    // On a 1920x1080 screen at the origin, a 200x100 window lands at ((1920-200)/2, (1080-100)/2)
    // = (860, 490).
    QCOMPARE(window.pos(), QPoint(screen.x() + (screen.width() - 200) / 2, screen.y() + (screen.height() - 100) / 2));
    window.resize(screen.width() + 400, 100);
    Main::CenterForm(&window);
    // A window 400 pixels wider than the screen gets (w - (w+400))/2 = -200, so it overhangs both
    // edges equally instead of being pinned to the left.
    QCOMPARE(window.x(), screen.x() - 200);

    // Before its first show a window is centred with the frame last seen on screen.
    Main::rememberFrameMargins(QMargins(2, 30, 2, 2));
    // Clears the remembered margins when the case ends, even after a failed comparison, so later
    // cases start with none.
    auto forget = qScopeGuard([] { Main::rememberFrameMargins({}); });
    QWidget fresh;
    fresh.resize(200, 100);
    Main::CenterForm(&fresh);
    // Margins of 2,30,2,2 add 4 to the width and 32 to the height, so a 200x100 client is centred
    // as if it were 204x132.
    QCOMPARE(fresh.pos(), QPoint(screen.x() + (screen.width() - 204) / 2, screen.y() + (screen.height() - 132) / 2));
}

void ShellTest::skinColoursTheWindowThenAppliesTheStyleSheet()
{
    Program program;
    const QString sheet = u"QPushButton { color: #123456; }"_s;
    // The sheet is written before start(), so the form finds it in the x folder beside the program
    // while it starts.
    TestFiles::write(program.beside(u"x/o.cjs"_s), sheet.toUtf8());
    Form1 &form = program.start();
    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Button);
    // A loaded skin sets the system button colour as the background of the form, its frame and its
    // option button, and sets the sheet unchanged as the form's style sheet.
    QCOMPARE(form.palette().color(form.backgroundRole()), buttonFace);
    QCOMPARE(form.Frame1->palette().color(form.Frame1->backgroundRole()), buttonFace);
    QCOMPARE(form.Option1->palette().color(form.Option1->backgroundRole()), buttonFace);
    QCOMPARE(form.styleSheet(), sheet);
    QCOMPARE(form.skin().loadedPath(), program.beside(u"x/o.cjs"_s));
    // Loading a valid sheet shows nothing through the script.
    QCOMPARE(program.script.shown.size(), 0);
}

void ShellTest::noSkinKeepsTheDesignedColours()
{
    Program program;
    QDir(program.programFolder.path()).mkdir(u"x"_s); // the folder without the file
    Form1 &form = program.start();
    // Without o.cjs the designed white background stays on the form and on Option2, and no skin
    // path is recorded.
    QCOMPARE(form.palette().color(form.backgroundRole()), QColor(Qt::white));
    QCOMPARE(form.Option2->palette().color(form.Option2->backgroundRole()), QColor(Qt::white));
    QCOMPARE(form.styleSheet(), QString());
    QVERIFY(form.skin().loadedPath().isEmpty());
    // An unterminated block is rejected, while a bare declaration with no selector is accepted.
    QVERIFY(!isValidStyleSheet(u"QWidget { color: "_s));
    QVERIFY(isValidStyleSheet(u"color: red"_s));
}

void ShellTest::desktopPathEndsInOneSeparator()
{
    Program program;
    const QString path = Main::GetDesktopPath();
    QVERIFY(path.endsWith(QDir::separator()));
    // One trailing separator, not two; a single-character path may be the root separator alone.
    QVERIFY(!path.endsWith(QString(QDir::separator()) + QDir::separator()) || path.size() == 1);
    QVERIFY(!path.contains(QChar(0)));
    QVERIFY(QFileInfo(path).isDir());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The exact value is compared only when the platform's desktop folder exists; otherwise the
    // result only has to be some directory.
    if (QFileInfo(desktop).isDir())
        QCOMPARE(path, QDir::toNativeSeparators(desktop) + QDir::separator());
    QCOMPARE(Main::GetSpecialFolderPath(5), QString());
}

void ShellTest::homePageOpensOnlyOnSeven()
{
    Program program;
    program.script.timeOfDay = 3600.5;
    // These values sit on both sides of the edges: 0.0599 gives Int(5.99)+1 = 6, 0.06 and 0.0699
    // give 7, and 0.07 gives 8.
    program.script.randoms = {0.0599, 0.06, 0.0699, 0.07};
    for (int i = 0; i < 4; ++i)
        Main::MaybeOpenHomePage();
    // Each call reseeds from the time of day, so all four record the same seed, narrowed to float;
    // 3600.5 is exact as a float.
    QCOMPARE(program.script.seeds, (QList<float>{3600.5f, 3600.5f, 3600.5f, 3600.5f}));
    // Int(r * 100) + 1 is 7 only for 0.06 <= r < 0.07.
    QCOMPARE(program.script.opened, (QList<QUrl>{Main::HomePageAddress(), Main::HomePageAddress()}));

    QtPlatform real;
    int sevens = 0;
    // With a fixed seed, the real generator should yield 7 about once in 100 draws: roughly 1000
    // of 100000, accepted between 800 and 1200.
    real.seedRandom(1234.5f);
    for (int i = 0; i < 100000; ++i)
        sevens += int(real.nextRandom() * 100) + 1 == 7;
    QVERIFY2(sevens > 800 && sevens < 1200, qPrintable(QString::number(sevens)));
}

void ShellTest::filesBesideTheProgram()
{
    Program program;
    // The scripted folder ends in a separator; ProgramFolder must return it without one and with
    // native separators.
    program.script.folderOfProgram = program.programFolder.path() + QDir::separator();
    QCOMPARE(Main::ProgramFolder(), QDir::toNativeSeparators(program.programFolder.path()));
    // The relative path is joined with a forward slash, and the whole result is converted to
    // native separators.
    QCOMPARE(Main::BesideProgram(u"x/o.cjs"_s),
             QDir::toNativeSeparators(program.programFolder.path() + u"/x/o.cjs"_s));
    program.script.developmentRun = true;
    QVERIFY(Main::IsDevelopmentRun());
}

void ShellTest::dialogResultJoinsFolderAndNames()
{
    // An empty selection gives an empty string, and one file gives its full path; two or more give
    // the shared folder followed by each name, all separated by NUL characters.
    QCOMPARE(joinSelectedFiles({}), QString());
    QCOMPARE(joinSelectedFiles({u"/a/b.htm"_s}), u"/a/b.htm"_s);
    QCOMPARE(joinSelectedFiles({u"/a/b.htm"_s, u"/a/c.html"_s}), u"/a\0b.htm\0c.html"_s);
    // At the root the folder is just '/', with no doubled separator before the names.
    QCOMPARE(joinSelectedFiles({u"/b.htm"_s, u"/c.htm"_s}), u"/\0b.htm\0c.htm"_s);
}

void ShellTest::settingsSurviveARestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"settings.conf"_s);
    {
        // Scoped so that the first object is gone before the second reads the same file, as across
        // a restart.
        ScriptedPlatform first(file);
        QCOMPARE(first.readSetting(u"ShowAgain"_s), std::nullopt);
        first.writeSetting(u"ShowAgain"_s, u"1"_s);
        // An empty value is stored and read back as a present empty string, not as absent.
        first.writeSetting(u"Output Folder"_s, QString());
    }
    ScriptedPlatform second(file);
    QCOMPARE(second.readSetting(u"ShowAgain"_s), std::optional<QString>(u"1"_s));
    QCOMPARE(second.readSetting(u"Output Folder"_s), std::optional<QString>(QString()));
    // Reading the file directly in INI format shows that the value is stored under its plain key.
    QSettings raw(file, QSettings::IniFormat);
    QCOMPARE(raw.value(u"ShowAgain"_s).toString(), u"1"_s);
}

QUILLMARK_GUI_TEST_MAIN(ShellTest)
#include "tst_shell.moc"
