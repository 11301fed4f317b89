/*
 * Builds and runs the main window, where the user gathers HTML files into a list and starts the
 * case conversion. Files arrive from a file dialog, a folder walk, the sample folder or a drag and
 * drop, and each lands in the m_files model, sometimes with the folder it was found under.
 * Handlers that fill the list or start a run pass through whenNotAdding, so while a walk lets
 * events through, no second handler can start inside it. The Start button files every listed file,
 * in list order, into the results store, while a ConversionPrefetch reads and converts ahead; it
 * then shows the results window and hides this one. The two check boxes are saved as settings when
 * clicked and read back in Form_Load.
 */
#include "input/Form1.h"

#include "engine/ChangeCase.h"
#include "engine/ConversionPrefetch.h"
#include "engine/Failure.h"
#include "engine/Globals.h"
#include "engine/Interruption.h"
#include "engine/Procedure.h"
#include "engine/ResultsStore.h"
#include "engine/FolderWalk.h"
#include "shell/FolderDialog.h"
#include "shell/FileListView.h"
#include "shell/Controls.h"
#include "shell/ErrorReport.h"
#include "shell/Layouts.h"
#include "shell/Main.h"
#include "shell/Platform.h"
#include "shell/Splash.h"
#include "shell/WindowLinks.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QRadioButton>
#include <QUrl>

namespace {
// Set by the constructor and cleared by the destructor only while it still points to that window,
// so instance() returns null before the first window exists and after it is gone.
Form1 *theMainWindow = nullptr;

// Setting names; a stored value of "1" means ticked, and anything else, including no value at all,
// means not ticked.
const QString keepSubfoldersKey = QStringLiteral("Keep Subfolders");
const QString namesOnlyKey = QStringLiteral("Names Only");

const QString listTip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move bar to right and out of window to reveal full names.");

// The paths of the local files that dragged data carries, in its order.
QStringList droppedPaths(const QMimeData *data)
{
    // Only URLs that name local files count; a null or URL-less payload gives an empty list, which
    // makes ListView1_OLEDragOver refuse the drag.
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

// "/" and "name" make "//name"; a root folder already ends in its separator.
QString collapseRootSeparator(QString path)
{
#ifdef Q_OS_WIN
    // On Windows, "C:\" joined with "\" and "page.htm" gives "C:\\page.htm", and this turns it
    // back into "C:\page.htm".
    path.replace(QLatin1String(":\\\\"), QLatin1String(":\\"));
#else
    // Elsewhere "/" joined with "/" and "name" gives "//name", and removing the first character
    // gives "/name".
    if (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
#endif
    return path;
}
} // namespace

Form1::Form1()
{
    theMainWindow = this;
    Controls::makeDesignedWindow(this, QStringLiteral("Form1"));

    ListView1 = new FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(&m_files);
    ListView1->setToolTip(listTip);
    ListView1->setAccessibleName(QStringLiteral("HTML File(s)"));
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    // Both drag callbacks respect m_adding: while a folder walk pumps events, a drag is refused
    // and a drop is ignored rather than nested inside the walk.
    ListView1->acceptsDrop = [this](const QMimeData *data) { return !m_adding && ListView1_OLEDragOver(data); };
    ListView1->dropHandler = [this](const QMimeData *data) { whenNotAdding([&] { ListView1_OLEDragDrop(data); }); };

    PushButton1 = Controls::pushButton(this, "PushButton1", QStringLiteral("Add HTML Files"));
    PushButton5 = Controls::pushButton(this, "PushButton5", QStringLiteral("Add All HTML Files In Folder"));
    PushButton3 = Controls::pushButton(this, "PushButton3", QStringLiteral("Clear List"));
    PushButton7 = Controls::pushButton(this, "PushButton7", QStringLiteral("Load Sample/Example Files"));
    PushButton2 = Controls::pushButton(this, "PushButton2", QStringLiteral("Start Changing"));

    Frame1 = new QGroupBox(QStringLiteral("Change Options"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Controls::setBackground(Frame1, Qt::white);
    Controls::makePlainFrame(Frame1);
    Option1 = new QRadioButton(QStringLiteral("Change To Uppercase"), Frame1);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2 = new QRadioButton(QStringLiteral("Change To Lowercase"), Frame1);
    Option2->setObjectName(QStringLiteral("Option2"));
    for (QRadioButton *option : {Option1, Option2}) {
        Controls::setBackground(option, Qt::white);
        option->setAttribute(Qt::WA_NoMousePropagation);
        // Connected before Option1 is checked below, so that first toggle already runs
        // Option_Click and sets the mode to upper case.
        connect(option, &QRadioButton::toggled, this, [this] { Option_Click(); });
    }
    Option1->setChecked(true);
    CheckNamesOnly = new QCheckBox(QStringLiteral("Tag and attribute names only"), Frame1);
    CheckNamesOnly->setObjectName(QStringLiteral("CheckNamesOnly"));
    Controls::setBackground(CheckNamesOnly, Qt::white);
    CheckNamesOnly->setAttribute(Qt::WA_NoMousePropagation);
    // Each click saves the box's new state at once; a failure to save is reported, and the box
    // keeps its new state.
    connect(CheckNamesOnly, &QCheckBox::clicked, this, [this] { reportUnguardedFailures([this] { CheckNamesOnly_Click(); }); });
    CheckKeepSubfolders = new QCheckBox(QStringLiteral("Keep subfolders"), Frame1);
    CheckKeepSubfolders->setObjectName(QStringLiteral("CheckKeepSubfolders"));
    Controls::setBackground(CheckKeepSubfolders, Qt::white);
    CheckKeepSubfolders->setAttribute(Qt::WA_NoMousePropagation);
    connect(CheckKeepSubfolders, &QCheckBox::clicked, this,
            [this] { reportUnguardedFailures([this] { CheckKeepSubfolders_Click(); }); });

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));

    Layouts::apply(this, Layouts::form1());

    connect(PushButton1, &QPushButton::clicked, this, [this] { whenNotAdding([this] { PushButton1_Click(); }); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { whenNotAdding([this] { PushButton2_Click(); }); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { whenNotAdding([this] { PushButton3_Click(); }); });
    connect(PushButton5, &QPushButton::clicked, this, [this] { whenNotAdding([this] { PushButton5_Click(); }); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { whenNotAdding([this] { PushButton7_Click(); }); });
    // Installed on both the list and its viewport: key presses arrive at the list and
    // double-clicks at the viewport, and eventFilter tells them apart by the watched object.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);

    // The buttons get the custom pointer shape; the window, the frame and the list area get the
    // default one.
    m_pointer = new WindowPointer(this);
    for (QWidget *button : {PushButton1, PushButton2, PushButton3, PushButton5, PushButton7})
        m_pointer->watch(button, WindowPointer::Custom);
    for (QWidget *other : {static_cast<QWidget *>(this), static_cast<QWidget *>(Frame1), ListView1->viewport()})
        m_pointer->watch(other, WindowPointer::Default);
}

Form1::~Form1()
{
    // Ending the main window ends every other window with it.
    if (WindowLinks::results.unload)
        WindowLinks::results.unload();
    Splash::unload();
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

Form1 *Form1::instance()
{
    return theMainWindow;
}

void Form1::Form_Load()
{
    // A failing step is shown and the window loads on without it.
    reportUnguardedFailures([this] { Main::CenterForm(this); });
    reportUnguardedFailures([this] { Main::ApplySkin(this, m_skin); });
    reportUnguardedFailures([this] { m_pointer->loadHandFile(); });
    reportUnguardedFailures([] { Main::MaybeOpenHomePage(); });
    reportUnguardedFailures([] { Splash::SplashShow(); });
    setWindowTitle(Platform::applicationTitle());
    setWindowIcon(Controls::programIcon());
    reportUnguardedFailures([this] {
        // A missing setting gives an empty string, whose toInt() is 0, so the box starts unticked.
        CheckKeepSubfolders->setChecked(platform().readSetting(keepSubfoldersKey).value_or(QString()).toInt() == 1);
        CheckNamesOnly->setChecked(platform().readSetting(namesOnlyKey).value_or(QString()).toInt() == 1);
    });
    m_files.setHeaderText(QStringLiteral("HTML File(s)"));
    ListView1->header()->resizeSection(0, Layouts::pixels(7000));
}

bool Form1::PassesHtmlNameTest(const QString &path)
{
    // Only the ending of the path is tested, ignoring case: "Page.HTM" and "index.html" pass,
    // while "notes.txt" does not.
    return path.endsWith(QLatin1String("htm"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String("html"), Qt::CaseInsensitive);
}

void Form1::AddFileToList(const QString &path, const QString &folder)
{
    // Other files are left out silently; appendRow itself adds without this test.
    if (PassesHtmlNameTest(path))
        appendRow(path, folder);
}

void Form1::appendRow(const QString &text, const QString &folder)
{
    m_files.append(text, folder);
}

bool Form1::keepSubfolders() const
{
    return CheckKeepSubfolders->isChecked();
}

void Form1::CheckNamesOnly_Click()
{
    platform().writeSetting(namesOnlyKey, CheckNamesOnly->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void Form1::CheckKeepSubfolders_Click()
{
    platform().writeSetting(keepSubfoldersKey, CheckKeepSubfolders->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void Form1::removeSelected()
{
    const int row = ListView1->selectedRow();
    // The selected row is taken as 1-based: 0 or less means there is nothing to remove, and row 3
    // removes the model's entry at index 2.
    if (row <= 0)
        return;
    m_files.removeAt(row - 1);
    // The view would select the next row, and the next key press would remove it.
    ListView1->selectionModel()->clear();
}

void Form1::whenNotAdding(const std::function<void()> &handler)
{
    // While a walk or a drop lets events through, the list is being filled:
    // nothing else may start inside it.
    if (m_adding)
        return;
    // m_adding stays set while the handler runs and is restored when it returns or throws, so a
    // click or drop that processEvents delivers inside the handler is dropped by the test above.
    const QScopedValueRollback adding(m_adding, true);
    handler();
}

void Form1::Option_Click()
{
    // Only the case direction is set here; namesOnly is taken from its check box when a run
    // starts.
    m_caseMode.mode = Option2->isChecked() ? CaseMode::Lower : CaseMode::Upper;
}

void Form1::ListView1_DblClick()
{
    removeSelected();
}

void Form1::ListView1_KeyDown(int key)
{
    if (key == Qt::Key_Delete)
        removeSelected();
}

void Form1::PushButton3_Click()
{
    Procedure procedure(QStringLiteral("Form1.PushButton3_Click"));
    procedure.step(100, [this] { m_files.clear(); });
}

void Form1::setProgress(double value)
{
    const int shown = qRound(value);
    // Only a change in the rounded percent goes on; with 250 files each file adds 0.4, so most
    // calls return here.
    if (shown == ProgressBar1->value())
        return;
    // A screen shows some 60 frames a second: painting the bar more often
    // only takes time from the run. Its start and its end are always shown.
    const qint64 now = platform().monotonicMilliseconds();
    // A value between 0 and 100 is skipped if the last one was shown less than
    // kProgressFrameMilliseconds ago; m_progressShownAt stays empty until the first value is
    // shown.
    if (shown != 0 && shown != 100 && m_progressShownAt && now - *m_progressShownAt < kProgressFrameMilliseconds)
        return;
    m_progressShownAt = now;
    ProgressBar1->setValue(shown);
    // Nothing else is painted during a run; the bar is, so the user sees it move.
    ProgressBar1->repaint();
}

void Form1::PushButton2_Click()
{
    Procedure procedure(QStringLiteral("Form1.PushButton2_Click"));
    procedure.step(100, [] { Globals::ConvertedTexts.clear(); });
    procedure.step(102, [this] { m_pointer->set(WindowPointer::Busy); });
    if (procedure.test(104, [this] { return count() == 0; })) {
        procedure.step(134, [] { platform().message(QStringLiteral("No files added.")); });
        procedure.step(136, [this] { m_pointer->set(WindowPointer::Default); });
        return;
    }
    procedure.step(106, [this] {
        ResultsStore &store = WindowLinks::results.store();
        store.clearRows();
        store.keepSubfolders = keepSubfolders();
        store.namesOnly = CheckNamesOnly->isChecked();
    });
    int n = 0;
    // n is read once, so the loop covers the files that were listed when the run started.
    procedure.step(108, [&] { n = count(); });
    // The files are read and converted ahead on every core; each is still filed in list order here.
    // The mode ticked when "Start Changing" was pressed holds for the whole run.
    m_caseMode.namesOnly = CheckNamesOnly->isChecked();
    // Files are kept as their converted bytes where the conversion allows;
    // the results window decodes only the file it shows.
    const ConversionOptions options = m_caseMode;
    // options is copied only after namesOnly has been set above, so the prefetch converts with the
    // same settings that ChangeTagCase receives; the lambda holds its own copy of them.
    ConversionPrefetch prefetch(m_files.paths(), m_caseMode, 0, -1, {},
                                [options](const QString &path) { return ChangeCase::ReadAndConvertKeepingBytes(path, options); });
    for (int i = 1; i <= n; ++i) {
        // i runs from 1 to n, so file 3 of 4 shows 75 and the last file shows 100.
        procedure.step(110, [&] { setProgress(double(i) / count() * 100); });
        procedure.step(112, [this] { m_pointer->set(WindowPointer::Busy); });
        QString path;
        // rowText and rowFolder take the same 1-based index as i.
        procedure.step(114, [&] { path = rowText(i); });
        procedure.step(116, [&] {
            ChangeCase::ChangeTagCase(path, i, WindowLinks::results.store(), m_caseMode, &prefetch, rowFolder(i));
        });
        procedure.step(118, [this] { m_pointer->set(WindowPointer::Busy); });
    }
    procedure.step(122, [this] { m_pointer->set(WindowPointer::Default); });
    procedure.step(124, [this] { setProgress(0); });
    // The store gets one less than the number of files; for 5 files it gets 4.
    procedure.step(126, [this] { WindowLinks::results.store().mTotalTextboxes = count() - 1; });
    procedure.step(128, [] { WindowLinks::results.showFirstResult(); });
    procedure.step(130, [] { WindowLinks::results.show(); });
    // This window is hidden only after the results window has been shown.
    procedure.step(132, [this] { hide(); });
    procedure.step(136, [this] { m_pointer->set(WindowPointer::Default); });
}

void Form1::PushButton1_Click()
{
    Procedure procedure(QStringLiteral("Form1.PushButton1_Click"));
    QString fileName;
    QString title;
    QList<Platform::FileFilter> filters;
    procedure.step(104, [&] { fileName.clear(); });
    procedure.step(108, [&] { title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"); });
    procedure.step(110, [&] {
        filters = {{QStringLiteral("HTML Files (*.htm;*.html)"), {QStringLiteral("*.htm"), QStringLiteral("*.html")}},
                   {QStringLiteral("All Files (*.*)"), {QStringLiteral("*")}}};
    });
    // openFiles returns one full path, or, for several files, the folder and then the names,
    // separated by NUL characters; an empty result means the dialog was cancelled.
    procedure.step(112, [&] { fileName = platform().openFiles(this, title, filters); });
    if (procedure.test(114, [&] { return fileName.isEmpty(); }))
        return;
    QStringList parts;
    procedure.step(116, [&] { parts = fileName.split(QChar(0)); });
    // "C:\dir", NUL, "a.htm", NUL, "b.html" splits into three parts, the folder and two names, so
    // the loop below runs i from 1 to 2 and joins each name to parts.at(0).
    if (procedure.test(118, [&] { return parts.size() == 1; })) {
        QString path;
        procedure.step(120, [&] { path = parts.value(0); });
        if (!procedure.test(122, [&] { return PassesHtmlNameTest(path); }))
            return;
        // A single chosen path is checked above and added here without a folder.
        procedure.step(124, [&] { appendRow(path); });
        return;
    }
    int first = 0, last = -1;
    procedure.step(128, [&] { first = 1; });
    procedure.step(130, [&] { last = int(parts.size()) - 1; });
    for (int i = first; i <= last; ++i) {
        QString path;
        procedure.step(138, [&] { path = parts.at(0) + QDir::separator() + parts.at(i); });
        procedure.step(140, [&] { path = collapseRootSeparator(path); });
        procedure.step(142, [&] { AddFileToList(path); });
    }
}

void Form1::PushButton5_Click()
{
    Procedure procedure(QStringLiteral("Form1.PushButton5_Click"));
    QString extension;
    procedure.step(100, [&] {
        extension = platform().inputBox(this,
                                        QStringLiteral("Enter file extension to load:") + QLatin1String("\r\r")
                                            + QStringLiteral("(* for all files, txt for all txt files, doc for all doc files, etc.)"),
                                        QString(), QStringLiteral("htm"));
    });
    if (procedure.test(102, [&] { return extension.isEmpty(); }))
        return;
    QString folder;
    procedure.step(104, [&] { folder = AddFolder::BrowseForFolder(this, QStringLiteral("Please select folder to add:")); });
    if (procedure.test(106, [&] { return folder.isEmpty(); }))
        return;
    procedure.step(112, [this] { m_pointer->set(WindowPointer::Busy); });
    // A leading dot is dropped: ".txt" and "txt" both give "*.txt", and "*" gives "*.*", which
    // matches every name. With htmlOnly true, the files found must still pass PassesHtmlNameTest
    // before they are added.
    appendFolderTree(folder, QStringLiteral("*.") + (extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension), true,
                     [&](int line, const std::function<void()> &statement) { procedure.step(line, statement); });
    procedure.step(136, [this] { m_pointer->set(WindowPointer::Default); });
}

void Form1::PushButton7_Click()
{
    Procedure procedure(QStringLiteral("Form1.PushButton7_Click"));
    const QString samples = Main::BesideProgram(QStringLiteral("Samples"));
    QStringList names;
    QString leftOut;
    procedure.step(100, [&] {
        // Names that were left out come back in leftOut and are raised as a Failure, so this
        // procedure reports them.
        names = AddFolder::ListFolderFiles(samples, QStringLiteral("*.*"), &leftOut);
        if (!leftOut.isEmpty())
            throw Failure(leftOut);
    });
    for (const QString &name : std::as_const(names)) {
        procedure.step(104, [&] { appendRow(samples + QDir::separator() + name); });
    }
    // Starts as No, so if the message step fails, the folder is not opened.
    Platform::Answer answer = Platform::Answer::No;
    procedure.step(106, [&] {
        answer = platform().message(
            QStringLiteral("Would you like this software to open the folder where these sample files are stored "
                           "(so that you can view them before working with them)?"),
            Platform::Buttons::YesNo, Platform::Icon::None, {}, this);
    });
    if (answer == Platform::Answer::Yes)
        procedure.step(108, [&] { platform().openInShell(QUrl::fromLocalFile(samples + QDir::separator())); });
}

bool Form1::ListView1_OLEDragOver(const QMimeData *data) const
{
    return !droppedPaths(data).isEmpty();
}

void Form1::ListView1_OLEDragDrop(const QMimeData *data)
{
    addAsDropped(droppedPaths(data));
}

void Form1::addPathsAsDropped(const QStringList &paths)
{
    whenNotAdding([&] { addAsDropped(paths); });
}

void Form1::addAsDropped(const QStringList &paths)
{
    // A drop has no report of its own: a folder that cannot be listed is shown, and the drop goes on.
    const auto step = [](int, const std::function<void()> &statement) { reportUnguardedFailures(statement); };
    for (const QString &path : paths) {
        // Tested before each path, so closing the window or asking for an interruption stops a
        // long drop between items.
        if (m_closing || Interruption::requested())
            return;
        const QFileInfo info(path);
        // A hidden folder is not walked but added as a row, like a file; files are added without
        // the HTML name test.
        const bool folder = info.isDir() && !info.isHidden();
        if (folder)
            appendFolderTree(path, QStringLiteral("*.*"), false, step);
        else
            appendRow(path);
    }
}

void Form1::appendFolderTree(const QString &folder, const QString &pattern, bool htmlOnly, const StepRunner &step)
{
    engine::TreeWalk walk;
    walk.pattern = pattern;
    // Called as the walk goes on, it pumps pending events (at most every 15 ms, through
    // ProcessPendingEvents) so the window stays live, and it ends the walk once the window closes
    // or an interruption is asked for.
    walk.keepGoing = [this] {
        AddFolder::ProcessPendingEvents();
        return !m_closing && !Interruption::requested();
    };
    // Walk failures are rethrown inside step 122 so the caller's runner handles them: the folder
    // button's procedure reports them, and a drop shows them and goes on.
    step(116, [&] {
        engine::WalkFiles(
            folder, walk,
            [&](const QString &path) {
                // Each file found is added under the runner, so with a drop's runner a failing add
                // is shown and the walk continues.
                step(132, [&] {
                    if (htmlOnly)
                        AddFileToList(path, folder);
                    else
                        appendRow(path, folder);
                });
            },
            [&](const Failure &failure) { step(122, [&] { throw failure; }); });
    });
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Only a double-click on a row removes it, and it removes that row.
        const QModelIndex row = ListView1->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        // A double-click on empty space is passed on unchanged.
        if (!row.isValid())
            return QWidget::eventFilter(watched, event);
        // Selecting the clicked row first makes removeSelected remove that row and not whichever
        // one was selected before.
        ListView1->setCurrentIndex(row);
        ListView1_DblClick();
        // Handled here: the list would select the row that moved under the pointer.
        return true;
    }
    if (watched == ListView1 && event->type() == QEvent::KeyPress)
        ListView1_KeyDown(static_cast<QKeyEvent *>(event)->key());
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent *event)
{
    m_closing = true; // a walk under way stops at its next folder
    event->accept();
    platform().endProgram();
}
