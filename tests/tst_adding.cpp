/*
 * Tests how paths reach the main window's list: the add-file dialog, the folder walk behind the
 * extension box and folder dialog, drag and drop, command-line paths and the samples button. Each
 * test builds a Program with a scripted platform, queues the replies its boxes will take, clicks
 * buttons and compares the list's paths and the recorded boxes. init rebuilds a small tree before
 * every test, with names that test the walk's rules on case, "~" names, hidden folders, wildcard
 * characters and extensions. The last tests use a wide tree so that a walk yields to events often
 * enough for a close or clicks to land in the middle of it.
 */
#include "ProgramFixture.h"
#include "TestFiles.h"

#include "engine/Failure.h"
#include "engine/FolderWalk.h"
#include "shell/FolderDialog.h"
#include "shell/FileListView.h"
#include "shell/Controls.h"
#include "shell/Main.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A tree of many folders, so that a walk lets events through several times.
QString wideTree(QTemporaryDir &dir, int folders)
{
    // Folder names are zero-padded to four digits, such as f0007, so name order is numeric order;
    // each folder holds one .htm file, so a complete walk adds exactly folders rows.
    for (int i = 0; i < folders; ++i)
        TestFiles::write(dir.filePath(u"f%1/p.htm"_s.arg(i, 4, 10, QLatin1Char('0'))), "<p>");
    return QDir::toNativeSeparators(dir.path());
}

// Drags data over the file list and drops it there, as the desktop does.
bool dragAndDrop(Form1 &form, const QMimeData &data)
{
    // Targets the list's viewport, where an item view receives its drag events.
    QWidget *target = form.ListView1->viewport();
    const QPoint point = target->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Acceptance is read from the enter event, because the drop is sent either way; the result
    // tells whether the list would take this data at all.
    const bool accepted = enter.isAccepted();
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return accepted;
}

QMimeData *filesData(const QStringList &paths)
{
    // Returned as a raw pointer; the callers here hold it in a unique_ptr.
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}
} // namespace

class AddingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void fileDialogAddsHtmlNamesInDialogOrder();
    void fileDialogCancelAddsNothing();
    void folderCancelPathsAskNothingFurther();
    void folderWalkGoesLevelByLevel();
    void folderExtensionsFollowTheListingRules();
    void folderWalkEndsOnLinkLoops();
    void listingPatterns_data();
    void listingPatterns();
    void dropAddsFilesAndFolderTreesWithoutNameTest();
    void dropRefusesDataWithoutFiles();
    void samplesAreAddedEachTimeAndTheFolderOpensOnYes();
    void noSampleFolderStillAsks();
    void rootFolderKeepsItsSeparator();
    void aFolderGoneDuringAWalkFails();
    void dropIsACopyNeverAMove();
    void closingDuringAWalkStopsIt();
    void nothingStartsInsideAWalk();

private:
    std::unique_ptr<QTemporaryDir> tree;
    // Gives a path inside this test's tree with native separators, the form in which the list
    // stores its rows.
    QString at(const QString &relative) const { return native(tree->filePath(relative)); }
};

void AddingTest::init()
{
    // A fresh tree for every test, so files written by one test never turn up in another; each
    // file's content ends with its own name, so no two have the same bytes.
    tree = std::make_unique<QTemporaryDir>();
    // root/ b.htm a.HTML ~skip.htm .hidden.htm notes.txt
    //       sub/ c.htm deeper/ d.htm     .git/ e.htm     a?b/ f.htm     Zed/ g.htm
    for (const char *file : {"b.htm", "a.HTML", "~skip.htm", ".hidden.htm", "notes.txt", "sub/c.htm",
                             "sub/deeper/d.htm", ".git/e.htm", "a?b/f.htm", "Zed/g.htm", "sub/page.htmx"})
        TestFiles::write(tree->filePath(QLatin1String(file)), QByteArray("<p>") + file);
}

void AddingTest::fileDialogAddsHtmlNamesInDialogOrder()
{
    Program program;
    Form1 &form = program.start();
    const QString folder = native(tree->path());
    // A multi-selection comes back as the folder, then each chosen name, all separated by NUL
    // characters; the expected list keeps b.htm and a.HTML in the dialog's order and drops
    // notes.txt.
    program.script.answer(folder + QChar(0) + u"b.htm"_s + QChar(0) + u"notes.txt"_s + QChar(0) + u"a.HTML"_s);
    program.script.answer(at(u"b.htm"_s));                  // one file: the full path
    program.script.answer(at(u"notes.txt"_s));              // through "All Files": dropped silently
    // The root folder "/" as the folder part: the expected paths below show it joined to each name
    // without a doubled separator.
    program.script.answer(u"/"_s + QChar(0) + u"x.htm"_s + QChar(0) + u"y.htm"_s); // the root folder
    // Four clicks use up the four queued replies in order.
    for (int i = 0; i < 4; ++i)
        Program::click(form.PushButton1);

    const QString sep = QDir::separator();
    QCOMPARE(form.files().paths(), (QStringList{folder + sep + u"b.htm"_s, folder + sep + u"a.HTML"_s, at(u"b.htm"_s),
                                                native(u"/x.htm"_s), native(u"/y.htm"_s)}));
    const ScriptedPlatform::Shown &dialog = program.script.shown.at(0);
    QCOMPARE(dialog.kind, ScriptedPlatform::Kind::OpenFiles);
    QCOMPARE(dialog.title, u"Add File(s) - Hold Ctrl to select multiple files"_s);
    QCOMPARE(dialog.filters.size(), 2);
    QCOMPARE(dialog.filters[0].description, u"HTML Files (*.htm;*.html)"_s);
    QCOMPARE(dialog.filters[1].description, u"All Files (*.*)"_s);
    QCOMPARE(dialog.ownerName, u"Form1"_s);
    QCOMPARE(program.script.messageBoxes().size(), 0);
}

void AddingTest::fileDialogCancelAddsNothing()
{
    Program program;
    Form1 &form = program.start();
    Program::click(form.PushButton1);
    // With nothing queued the dialog returns an empty string, which counts as a cancel: the one
    // dialog is shown and no row is added.
    QCOMPARE(form.count(), 0);
    QCOMPARE(program.script.shown.size(), 1);
}

void AddingTest::folderCancelPathsAskNothingFurther()
{
    Program program;
    Form1 &form = program.start();
    Program::click(form.PushButton5); // the extension box cancelled
    // Only the input box was shown, so a cancel there ends the action before the folder dialog.
    QCOMPARE(program.script.shown.size(), 1);
    const ScriptedPlatform::Shown &box = program.script.shown[0];
    QCOMPARE(box.kind, ScriptedPlatform::Kind::InputBox);
    QCOMPARE(box.text, u"Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)"_s);
    QCOMPARE(box.title, u"Quillmark"_s);
    QCOMPARE(box.defaultText, u"htm"_s);

    program.script.answer(u"htm"_s); // then the folder dialog cancelled
    Program::click(form.PushButton5);
    // Three entries in all: the first click's input box, then this click's input box and its
    // folder dialog.
    QCOMPARE(program.script.shown.size(), 3);
    QCOMPARE(program.script.shown[2].kind, ScriptedPlatform::Kind::BrowseForFolder);
    QCOMPARE(program.script.shown[2].text, u"Please select folder to add:"_s);
    QCOMPARE(program.script.shown[2].defaultText, Main::GetDesktopPath()); // where the dialog starts
    QCOMPARE(form.count(), 0);
    QCOMPARE(form.pointer().value(), 0);
}

void AddingTest::folderWalkGoesLevelByLevel()
{
    Program program;
    Form1 &form = program.start();
    program.script.answer(u"htm"_s);
    program.script.answer(native(tree->path()));
    Program::click(form.PushButton5);
    // Each folder's files sorted without regard to case, all of one level
    // before the next; "~" names, hidden folders and "a?b" left out; hidden
    // files kept; "htm" finds .html too, and .htmx fails the name test.
    QCOMPARE(form.files().paths(), (QStringList{at(u".hidden.htm"_s), at(u"a.HTML"_s), at(u"b.htm"_s),
                                                at(u"sub/c.htm"_s), at(u"Zed/g.htm"_s), at(u"sub/deeper/d.htm"_s)}));
    QCOMPARE(form.pointer().value(), 0);
    QCOMPARE(program.script.messageBoxes().size(), 0);

    // A leading dot typed in the box finds the same files.
    const QStringList withoutDot = form.files().paths();
    form.files().clear();
    program.script.answer(u".htm"_s);
    program.script.answer(native(tree->path()));
    Program::click(form.PushButton5);
    QCOMPARE(form.files().paths(), withoutDot);
}

void AddingTest::folderExtensionsFollowTheListingRules()
{
    Program program;
    Form1 &form = program.start();
    // Zero-padded names 000 to 150 keep the sorted order numeric, so the last of the 151 rows is
    // 150.htm.
    for (int i = 0; i < 151; ++i)
        TestFiles::write(tree->filePath(u"many/%1.htm"_s.arg(i, 3, 10, QLatin1Char('0'))), "x");
    program.script.answer(u"txt"_s);
    program.script.answer(native(tree->filePath(u"many"_s)));
    Program::click(form.PushButton5);
    QCOMPARE(form.count(), 0); // notes.txt is not there, and .txt would fail the name test anyway

    // With "*" every file of the folder is taken, all 151 of them.
    program.script.answer(u"*"_s);
    program.script.answer(native(tree->filePath(u"many"_s)));
    Program::click(form.PushButton5);
    QCOMPARE(form.count(), 151);
    QCOMPARE(form.rowText(151), at(u"many/150.htm"_s));

    form.files().clear();
    program.script.answer(u"*"_s);
    program.script.answer(native(tree->path()));
    Program::click(form.PushButton5);
    QVERIFY(!form.files().paths().contains(at(u"notes.txt"_s)));
    // Six come from the tree (.hidden.htm, a.HTML, b.htm, sub/c.htm, Zed/g.htm, sub/deeper/d.htm)
    // and 151 from many; notes.txt stays out even under "*", so the name test still applies.
    QCOMPARE(form.count(), 6 + 151);
}

void AddingTest::folderWalkEndsOnLinkLoops()
{
    Program program;
    Form1 &form = program.start();
    // Two links: one inside sub/deeper pointing back up to the top, one at the top leading into
    // sub a second time.
    QVERIFY(QFile::link(tree->path(), tree->filePath(u"sub/deeper/up"_s)));   // back to the top
    QVERIFY(QFile::link(tree->filePath(u"sub"_s), tree->filePath(u"again"_s))); // sub a second time
    program.script.answer(u"htm"_s);
    program.script.answer(native(tree->path()));
    Program::click(form.PushButton5);
    QStringList paths = form.files().paths();
    QCOMPARE(paths.size(), 6); // each folder once
    // c.htm appears once, although both sub and the link named again lead to it.
    QCOMPARE(paths.filter(u"c.htm"_s).size(), 1);
}

void AddingTest::listingPatterns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    // A three-letter extension in the pattern also matches longer extensions that begin with it,
    // as the rows below show, while a four-letter one must match exactly.
    QTest::newRow("same case") << u"page.htm"_s << u"*.htm"_s << true;
    QTest::newRow("other case") << u"PAGE.HTM"_s << u"*.htm"_s << true;
    QTest::newRow("longer extension") << u"page.html"_s << u"*.htm"_s << true;
    QTest::newRow("longer after several dots") << u"a.b.htmlx"_s << u"*.htm"_s << true;
    QTest::newRow("dot inside is not the extension") << u"page.htm.bak"_s << u"*.htm"_s << false;
    QTest::newRow("four letters match exactly") << u"page.htmlx"_s << u"*.html"_s << false;
    QTest::newRow("no dot and *.*") << u"README"_s << u"*.*"_s << true;
    QTest::newRow("no dot and *.htm") << u"htm"_s << u"*.htm"_s << false;
    QTest::newRow("question mark") << u"a1.txt"_s << u"a?.txt"_s << true;
    QTest::newRow("regex characters are plain") << u"a+b(1).htm"_s << u"a+b(1).htm"_s << true;
}

void AddingTest::listingPatterns()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(engine::MatchesPattern(name, pattern), matches);
}

void AddingTest::dropAddsFilesAndFolderTreesWithoutNameTest()
{
    Program program;
    Form1 &form = program.start();
    TestFiles::write(tree->filePath(u"second/~temp.txt"_s), "x");
    TestFiles::write(tree->filePath(u"second/z.txt"_s), "x");
    // notes.txt is listed twice, along with a folder holding a "~" file and the hidden folder
    // .git.
    std::unique_ptr<QMimeData> data(filesData({tree->filePath(u"notes.txt"_s), tree->filePath(u"sub"_s),
                                               tree->filePath(u"second"_s), tree->filePath(u"notes.txt"_s),
                                               tree->filePath(u".git"_s)}));
    QVERIFY(dragAndDrop(form, *data));
    // Drop order and duplicates are kept; a dropped folder gives all its files at every depth,
    // .htmx and .txt included, but ~temp.txt is still left out, and .git becomes one row of its
    // own instead of being walked.
    QCOMPARE(form.files().paths(), (QStringList{at(u"notes.txt"_s), at(u"sub/c.htm"_s), at(u"sub/page.htmx"_s),
                                                at(u"sub/deeper/d.htm"_s), at(u"second/z.txt"_s), at(u"notes.txt"_s),
                                                at(u".git"_s)}));
    // No box at all: unlike the folder button, a drop asks for no extension and no folder.
    QCOMPARE(program.script.shown.size(), 0);
    QCOMPARE(form.pointer().value(), 0);

    // The same names on the command line, relative to the working folder, give the same rows.
    const QStringList dropped = form.files().paths();
    form.files().clear();
    const QString before = QDir::currentPath();
    QDir::setCurrent(tree->path());
    // Puts the working folder back even when a comparison fails and the test returns early.
    auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    // Relative names resolve against the tree, "./notes.txt" included, and must give the very rows
    // the drop gave.
    form.addPathsAsDropped(Main::PathsFromArguments({u"notes.txt"_s, u"sub"_s, tree->filePath(u"second"_s),
                                                     u"./notes.txt"_s, u".git"_s}));
    QCOMPARE(form.files().paths(), dropped);
}

void AddingTest::dropRefusesDataWithoutFiles()
{
    Program program;
    Form1 &form = program.start();
    QMimeData text;
    text.setText(u"<p>not a file</p>"_s);
    // Plain text and a web URL are both refused at the enter event, and nothing is added.
    QVERIFY(!dragAndDrop(form, text));
    QMimeData web;
    web.setUrls({QUrl(u"https://example.org/page.htm"_s)});
    QVERIFY(!dragAndDrop(form, web));
    QCOMPARE(form.count(), 0);
}

void AddingTest::samplesAreAddedEachTimeAndTheFolderOpensOnYes()
{
    Program program;
    for (const char *name : {"b.htm", "~a.txt", "C.html"})
        TestFiles::write(program.beside(u"Samples/"_s + QLatin1String(name)), "<x>");
    Form1 &form = program.start();
    // No to the question about opening the samples folder.
    program.script.answer(Platform::Answer::No);
    Program::click(form.PushButton7);
    const QString samples = native(program.beside(u"Samples"_s));
    const QString sep = QDir::separator();
    // Samples are added without the name test, so ~a.txt and C.html are kept; the expected order
    // ignores case and puts the "~" name after the letters.
    const QStringList once{samples + sep + u"b.htm"_s, samples + sep + u"C.html"_s, samples + sep + u"~a.txt"_s};
    QCOMPARE(form.files().paths(), once);
    QVERIFY(program.script.opened.isEmpty());

    program.script.answer(Platform::Answer::Yes);
    Program::click(form.PushButton7);
    // A second click adds the samples again instead of skipping the duplicates.
    QCOMPARE(form.files().paths(), once + once);
    // Only the Yes answer opens the folder, given as a file URL that ends in a separator.
    QCOMPARE(program.script.opened, (QList<QUrl>{QUrl::fromLocalFile(samples + sep)}));
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].buttons, Platform::Buttons::YesNo);
    QCOMPARE(boxes[0].icon, Platform::Icon::None);
    QCOMPARE(boxes[0].title, u"Quillmark"_s);
    QVERIFY(boxes[0].text.startsWith(u"Would you like this software to open the folder where these sample files are stored"_s));
}

void AddingTest::noSampleFolderStillAsks()
{
    Program program;
    Form1 &form = program.start();
    // With no Samples folder beside the program nothing is added, yet the question box still comes
    // up.
    Program::click(form.PushButton7);
    QCOMPARE(form.count(), 0);
    QCOMPARE(program.script.messageBoxes().size(), 1);
}

void AddingTest::rootFolderKeepsItsSeparator()
{
    // The walk's entries end in a separator; the root folder's entry is the root itself.
    const QString root = QDir::rootPath();
    // The root is its own folder entry, so joining a name gives root plus name with a single
    // separator.
    QCOMPARE(engine::FolderOfEntry(root), root);
    QCOMPARE(engine::FileInFolder(engine::FolderOfEntry(root), u"page.htm"_s), root + u"page.htm"_s);
    QCOMPARE(engine::FolderOfEntry(at(u"sub"_s) + QDir::separator()), at(u"sub"_s));
    QCOMPARE(engine::FileInFolder(at(u"sub"_s), u"c.htm"_s), at(u"sub/c.htm"_s));
    // What the root's listing finds is what the walk adds for it.
    const QStringList rootFiles = engine::ListFolderFiles(engine::FolderOfEntry(root), u"*.*"_s);
    QCOMPARE(rootFiles, engine::ListFolderFiles(root, u"*.*"_s));
    // An empty folder path lists nothing.
    QVERIFY(engine::ListFolderFiles(QString(), u"*.*"_s).isEmpty());
}

// A folder the walk found that is gone (or renamed) when its turn comes fails
// with the system's reason; its parent's files and the other folders' are still
// taken.
void AddingTest::aFolderGoneDuringAWalkFails()
{
    QTemporaryDir dir;
    TestFiles::write(dir.filePath(u"site/a.htm"_s), "<p>");
    TestFiles::write(dir.filePath(u"site/gone/b.htm"_s), "<p>");
    TestFiles::write(dir.filePath(u"site/kept/c.htm"_s), "<p>");
    const QString site = dir.filePath(u"site"_s);
    engine::TreeWalk walk;
    int asked = 0;
    walk.keepGoing = [&] {
        if (++asked == 2) // the site is read; its subfolders are not yet
            QDir(site + u"/gone"_s).removeRecursively();
        return true;
    };
    QStringList found, failed;
    // Found paths are made relative to site, so the expected list does not depend on where the
    // temporary folder is.
    engine::WalkFiles(site, walk, [&](const QString &path) { found.append(QDir(site).relativeFilePath(path)); },
                      [&](const Failure &failure) { failed.append(failure.path() + u": "_s + failure.reason()); });
    QCOMPARE(found, (QStringList{u"a.htm"_s, u"kept/c.htm"_s}));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains(u"gone"_s) && failed[0].contains(u"No such file or directory"_s), qPrintable(failed[0]));
}

void AddingTest::dropIsACopyNeverAMove()
{
    Program program;
    Form1 &form = program.start();
    std::unique_ptr<QMimeData> data(filesData({at(u"b.htm"_s)}));
    QWidget *target = form.ListView1->viewport();
    const QPoint point = target->rect().center();
    // A Shift-drag proposes a move.
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    // Sets the proposed action to a move, as a Shift-drag would.
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    // The list turns the proposed move into a copy and still accepts the data.
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &drop);
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QCOMPARE(form.files().paths(), QStringList{at(u"b.htm"_s)});

    // A source that offers nothing but a move is refused.
    QDropEvent moveOnly(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &moveOnly);
    QVERIFY(!moveOnly.isAccepted());
    QCOMPARE(form.count(), 1);
    // The source file is still in place after the refused move.
    QVERIFY(QFile::exists(at(u"b.htm"_s)));
}

void AddingTest::closingDuringAWalkStopsIt()
{
    QTemporaryDir dir;
    // 400 folders, so the walk lets events through many times before it is done.
    const QString folder = wideTree(dir, 400);
    // The walk is started once through the folder dialog and once by a drop, each time in a fresh
    // Program.
    for (bool byDrop : {false, true}) {
        Program program;
        Form1 &form = program.start();
        QTest::qWait(20); // the walk lets events through at its first folder
        // Queued before the walk starts, the close runs from inside the walk the first time it
        // lets events through.
        QTimer::singleShot(0, &form, [&] { form.close(); });
        if (byDrop) {
            std::unique_ptr<QMimeData> data(filesData({folder}));
            dragAndDrop(form, *data);
        } else {
            program.script.answer(u"htm"_s);
            program.script.answer(folder);
            Program::click(form.PushButton5);
        }
        // The window is closed, the program ended once, and the walk stopped before all 400 rows
        // were added.
        QVERIFY(!form.isVisible());
        QCOMPARE(program.script.programEnds, 1);
        QVERIFY2(form.count() < 400, qPrintable(QString::number(form.count())));
    }
}

void AddingTest::nothingStartsInsideAWalk()
{
    QTemporaryDir dir;
    const QString folder = wideTree(dir, 400);
    Program program;
    Form1 &form = program.start();
    std::unique_ptr<QMimeData> second(filesData({at(u"b.htm"_s)}));
    bool dropRefused = false;
    QTest::qWait(20);
    // These clicks and the drop run from inside the walk; each one must do nothing.
    QTimer::singleShot(0, &form, [&] {
        Program::click(form.PushButton2); // "Start Changing"
        Program::click(form.PushButton7); // samples
        Program::click(form.PushButton5); // another folder
        dropRefused = !dragAndDrop(form, *second);
    });
    // "Clear List" once the walk has added rows: the walk would go on adding to the cleared list.
    bool cleared = false;
    // rowsInserted fires on the walk's first row; the flag keeps "Clear List" to a single click.
    const QMetaObject::Connection clearer = QObject::connect(&form.files(), &QAbstractItemModel::rowsInserted, &form, [&] {
        if (!cleared) {
            cleared = true;
            Program::click(form.PushButton3);
        }
    });
    program.script.answer(u"htm"_s);
    program.script.answer(folder);
    Program::click(form.PushButton5);

    // Disconnected so that the click on "Start Changing" below cannot trigger another clear.
    QObject::disconnect(clearer);
    QVERIFY(dropRefused);
    QVERIFY(cleared);
    // Exactly 400 rows means the clear during the walk took no effect either, and no other action
    // added anything.
    QCOMPARE(form.count(), 400); // the walk's rows, each once, and nothing else
    QCOMPARE(QSet<QString>(form.files().paths().cbegin(), form.files().paths().cend()).size(), 400);
    QVERIFY(!program.results() || !program.results()->isVisible());
    QVERIFY(form.isVisible());
    // Only two boxes were shown, so the second folder click made inside the walk asked nothing.
    QCOMPARE(program.script.shown.size(), 2); // the extension box and the folder dialog of the one walk
    // Once the walk is over, the buttons work again.
    Program::click(form.PushButton2);
    QVERIFY(program.results() && program.results()->isVisible());
}

QUILLMARK_GUI_TEST_MAIN(AddingTest)
#include "tst_adding.moc"
