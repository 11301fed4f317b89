/*
 * Qt Test cases for the startup splash window: when it shows and for how long, how its check box
 * writes the ShowAgain setting, which picture it takes and how it lays itself out, and that
 * startup gets past FIFOs and devices. Each case writes files beside the program through the
 * Program fixture before calling start(). The script's clock is read in steps while the program
 * waits and calls onClockRead with each reading, which lets a case inspect or click the splash
 * mid-wait. Splash::loadedInstance() returns the splash that the last start created, or null when
 * none was created.
 */
#include "ProgramFixture.h"
#include "TestFiles.h"

#include "shell/Controls.h"
#include "shell/Layouts.h"
#include "shell/Splash.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Creates the parent folders, then saves a solid-colour RGB32 image; if saving fails, QVERIFY
// returns from this helper only, and the calling case keeps running.
void writePicture(const QString &path, QSize size, QColor color)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path));
}
} // namespace

class SplashTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsForFourSecondsAtFirstStart();
    void settingDecidesWhetherItShows_data();
    void settingDecidesWhetherItShows();
    void tickingDuringTheWaitIsStoredAtOnce();
    void takesTheFirstPictureAndSizesItself();
    void noPictureNoSplash_data();
    void noPictureNoSplash();
    void startsPastFifosAndDevicesBesideTheProgram();
};

void SplashTest::showsForFourSecondsAtFirstStart()
{
    Program program;
    writePicture(program.beside(u"Splash/a.png"_s), {300, 120}, Qt::blue);
    program.script.clockStep = 1000;
    bool shownDuringWait = false;
    bool mainHiddenDuringWait = true;
    // Sampled at every clock reading: the splash must be visible during the wait, and the main
    // window hidden at every reading where it already exists.
    program.script.onClockRead = [&](qint64) {
        if (Splash *splash = Splash::loadedInstance())
            shownDuringWait = splash->isVisible();
        if (program.main)
            mainHiddenDuringWait = mainHiddenDuringWait && !program.main->isVisible();
    };
    program.start();
    QVERIFY(shownDuringWait);
    QVERIFY(mainHiddenDuringWait);
    QCOMPARE(program.script.clockNow, 1000 + 4000); // the first reading, then four seconds
    QVERIFY(!Splash::loadedInstance()->isVisible());
    QCOMPARE(Splash::loadedInstance()->windowTitle(), u"Quillmark"_s);
    QCOMPARE(program.script.readSetting(u"ShowAgain"_s), std::nullopt); // only a click writes it
}

void SplashTest::settingDecidesWhetherItShows_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shows");
    // In these rows only the stored values 1 and 2 hide the splash; 0, text and an empty value all
    // show it.
    QTest::newRow("0") << u"0"_s << true;
    QTest::newRow("1") << u"1"_s << false;
    QTest::newRow("another number") << u"2"_s << false;
    QTest::newRow("not a number") << u"yes"_s << true;
    QTest::newRow("empty") << QString() << true;
}

void SplashTest::settingDecidesWhetherItShows()
{
    QFETCH(QString, stored);
    QFETCH(bool, shows);
    Program program;
    writePicture(program.beside(u"Splash/a.png"_s), {100, 50}, Qt::red);
    program.script.developmentRun = true;
    program.script.writeSetting(u"ShowAgain"_s, stored);
    program.start();
    QCOMPARE(Splash::loadedInstance() != nullptr, shows);
    // When no splash shows, the clock is never read.
    QCOMPARE(program.script.clockNow, shows ? 100 + 400 : 0); // a development run waits 0.4 s
}

void SplashTest::tickingDuringTheWaitIsStoredAtOnce()
{
    QTemporaryDir settings;
    const QString file = settings.filePath(u"s.conf"_s);
    {
        // Program(file) keeps its settings in the given file, so the three starts below share
        // them.
        Program program(file);
        writePicture(program.beside(u"Splash/a.png"_s), {200, 80}, Qt::green);
        QStringList storedAfterEachClick;
        program.script.onClockRead = [&](qint64 now) {
            // Clicks only at the readings 200 and 300, so the box is ticked and then unticked
            // during the wait, and the setting is read right after each click.
            if (now != 200 && now != 300)
                return;
            Splash *splash = Splash::loadedInstance();
            QTest::mouseClick(splash->Check1, Qt::LeftButton);
            storedAfterEachClick << program.script.readSetting(u"ShowAgain"_s).value_or(u"absent"_s);
        };
        program.start();
        QCOMPARE(storedAfterEachClick, (QStringList{u"1"_s, u"0"_s})); // ticked, then unticked
    }
    {
        Program program(file);
        writePicture(program.beside(u"Splash/a.png"_s), {200, 80}, Qt::green);
        program.script.onClockRead = [&](qint64 now) {
            // A single tick this time, left in place when the wait ends.
            if (now == 200)
                QTest::mouseClick(Splash::loadedInstance()->Check1, Qt::LeftButton);
        };
        program.start();
        QCOMPARE(program.script.readSetting(u"ShowAgain"_s), std::optional<QString>(u"1"_s));
    }
    // A third start with the same file finds ShowAgain stored as 1 and creates no splash.
    Program nextStart(file);
    writePicture(nextStart.beside(u"Splash/a.png"_s), {200, 80}, Qt::green);
    nextStart.start();
    QVERIFY(!Splash::loadedInstance());
}

void SplashTest::takesTheFirstPictureAndSizesItself()
{
    Program program;
    writePicture(program.beside(u"Splash/b.png"_s), {200, 100}, Qt::red);
    writePicture(program.beside(u"Splash/A.png"_s), {300, 150}, Qt::blue);
    // A.png sorts before b.png; the hidden file, which would sort first, holds no picture and is
    // not taken.
    TestFiles::write(program.beside(u"Splash/.hidden.png"_s), "x");
    program.start();
    Splash *splash = Splash::loadedInstance();
    QVERIFY(splash);
    QCOMPARE(splash->Image1->pixmap().size(), QSize(300, 150)); // A.png sorts first
    QCOMPARE(splash->Image1->geometry(), QRect(0, 0, 300, 150));
    QCOMPARE(splash->size(), QSize(300, 150 + 20)); // 300 twips below the picture
    // The check box: 120 twips from the left, its bottom 20 twips above the window's.
    QCOMPARE(splash->Check1->geometry(), QRect(8, Layouts::pixels(170 * 15 - 375 - 20), 281, 25));
    QCOMPARE(splash->Check1->text(), u"Hide this at next startup"_s);
    QVERIFY(!splash->Check1->isChecked());
    // The lines are in twips, 10 inside the right and bottom edges (4490 and 2540), and run far
    // past the window to reach its full extent.
    QCOMPARE(splash->Line3, QLineF(300 * 15 - 10, 0, 300 * 15 - 10, 10000));
    QCOMPARE(splash->Line4, QLineF(0, 170 * 15 - 10, 10000, 170 * 15 - 10));
    QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);

    // The frame is drawn on the window's edges.
    const QImage shot = splash->grab().toImage();
    // (0, 160) is the left edge in the strip below the picture.
    QCOMPARE(QColor(shot.pixel(0, 160)), QColor(Qt::black));
    // The lines frame the whole window, over the picture too.
    QCOMPARE(QColor(shot.pixel(150, 0)), QColor(Qt::black));
    QCOMPARE(QColor(shot.pixel(0, 75)), QColor(Qt::black));
    // The centre of the picture keeps its colour; only the edges are covered by the frame.
    QCOMPARE(QColor(shot.pixel(150, 75)), QColor(Qt::blue));
    QCOMPARE(QColor(shot.pixel(299, 165)), QColor(Qt::black));
    QCOMPARE(QColor(shot.pixel(150, 169)), QColor(Qt::black));
}

void SplashTest::noPictureNoSplash_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("no folder") << QString();
    QTest::newRow("empty folder") << u"Splash/"_s;
    QTest::newRow("not a picture") << u"Splash/readme.txt"_s;
}

void SplashTest::noPictureNoSplash()
{
    QFETCH(QString, file);
    Program program;
    // A trailing slash means create just the folder; an empty entry means create nothing.
    if (file.endsWith(QLatin1Char('/')))
        QDir().mkpath(program.beside(file));
    else if (!file.isEmpty())
        TestFiles::write(program.beside(file), "this is text");
    program.start();
    // Either no splash was created, or it stays hidden.
    QVERIFY(!Splash::loadedInstance() || !Splash::loadedInstance()->isVisible());
    QCOMPARE(program.script.clockNow, 0);
    QCOMPARE(program.script.shown.size(), 0);
}

// A FIFO or a device where the program looks for its pointer, splash picture
// or skin would keep a read waiting for ever; the program must start past them
// (a hang here ends in the suite's time-out).
void SplashTest::startsPastFifosAndDevicesBesideTheProgram()
{
    // Runs once with FIFOs and once with symbolic links to /dev/zero, a device whose reads never
    // reach end of file.
    for (bool fifos : {true, false}) {
        Program program;
        QDir().mkpath(program.beside(u"Splash"_s));
        QDir().mkpath(program.beside(u"x"_s));
        const auto special = [&](const QString &name) {
            const QByteArray path = QFile::encodeName(program.beside(name));
            // mkfifo and symlink return 0 on success; a failed QCOMPARE returns from the lambda
            // only.
            QCOMPARE(fifos ? ::mkfifo(path.constData(), 0644) : ::symlink("/dev/zero", path.constData()), 0);
        };
        // The pointer file, a splash name that sorts before the real picture, and the skin are all
        // made special.
        special(u"HAND-M.CUR"_s);
        special(u"Splash/0-first.png"_s);
        special(u"x/o.cjs"_s);
        writePicture(program.beside(u"Splash/1-picture.png"_s), {120, 60}, Qt::green);
        Form1 &form = program.start();
        QVERIFY(form.isVisible());
        // None of the special files is taken: there is no custom pointer and no skin, and the
        // splash uses the regular picture that sorts after the special one.
        QVERIFY(!form.pointer().hasCustomPicture());
        QVERIFY(form.skin().loadedPath().isEmpty());
        QVERIFY(Splash::loadedInstance());
        QCOMPARE(Splash::loadedInstance()->Image1->pixmap().size(), QSize(120, 60)); // the first regular file
        // Passing them raises no message box either.
        QCOMPARE(program.script.messageBoxes().size(), 0);
    }
}

QUILLMARK_GUI_TEST_MAIN(SplashTest)
#include "tst_splash.moc"
