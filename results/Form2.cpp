/*
 * Runs the results window: a list bound to the store's rows, a preview of one row's converted
 * text, and the output folder with its save. The window is created on first use, and its Form_Load
 * reads the stored output folder and sets up the store. Releasing the mouse or a key on the list
 * shows the selected row's text. "Save Results" plans every row's target with SavePlan, feeds each
 * row to a SaveRun, and then reports rows that a later row with the same name replaced. While a
 * save runs, button and list handlers are skipped, and a close stops the save between files before
 * the window closes.
 */
#include "results/Form2.h"

#include "engine/ChangeCase.h"
#include "engine/Failure.h"
#include "engine/Globals.h"
#include "engine/Interruption.h"
#include "engine/NameCase.h"
#include "engine/Procedure.h"
#include "engine/SaveRun.h"
#include "engine/SavePlan.h"
#include "shell/FolderDialog.h"
#include "shell/FileListView.h"
#include "results/PreviewView.h"
#include "shell/Background.h"
#include "shell/Controls.h"
#include "shell/ErrorReport.h"
#include "shell/Layouts.h"
#include "shell/Main.h"
#include "shell/Platform.h"
#include "shell/WindowLinks.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {
// The one results window, made by instance and deleted by unload; null before the first call and
// after unload.
Form2 *theResultsWindow = nullptr;
const QString outputFolderKey = QStringLiteral("Output Folder");
// A save writes at most this many bytes before it flushes and replaces them:
// one flush for many files is what makes saving fast.
constexpr qint64 kSaveBatchBytes = 128 * 1024 * 1024;
// While it saves, the window paints at least this often.
constexpr qint64 kPaintEveryMilliseconds = 16;
// How many of the names left out are shown in the box that counts them.
constexpr qsizetype kOverwrittenNamesShown = 5;

// Shows at most kOverwrittenNamesShown names and then counts the rest, e.g. 8 paths give 5 names
// and "… and 3 more". The hint is added only when the caller asks for it.
QString overwrittenMessage(const QStringList &paths, bool hintKeepSubfolders)
{
    QStringList names;
    for (const QString &path : paths.first(qMin(paths.size(), kOverwrittenNamesShown)))
        names.append(shownPath(path)); // a very deep path without its middle, as failures show it
    if (paths.size() > kOverwrittenNamesShown)
        names.append(QStringLiteral("\u2026 and %1 more").arg(paths.size() - kOverwrittenNamesShown));
    QString message = QStringLiteral("%1 file(s) were not saved, because a later file in the list has the same name and "
                                     "was saved in their place:\n\n%2")
                          .arg(paths.size())
                          .arg(names.join(QLatin1Char('\n')));
    if (hintKeepSubfolders)
        message += QStringLiteral("\n\nTick \"Keep subfolders\" in the main window to save the files of a folder in "
                                  "subfolders of the output folder, as they are on disk.");
    return message;
}

} // namespace

// The first call creates and loads the window; later calls return the same window until unload.
Form2 &Form2::instance()
{
    if (!theResultsWindow) {
        theResultsWindow = new Form2;
        theResultsWindow->Form_Load();
    }
    return *theResultsWindow;
}

Form2 *Form2::loadedInstance()
{
    return theResultsWindow;
}

// Deleting a null pointer does nothing, so this may run when no window was loaded; clearing the
// pointer lets instance build a new window.
void Form2::unload()
{
    delete theResultsWindow;
    theResultsWindow = nullptr;
}

Form2::Form2()
{
    Controls::makeDesignedWindow(this, QStringLiteral("Form2"));

    ListView1 = new FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The list shows the store's rows model directly, so it follows any change the store makes to
    // its rows.
    ListView1->setModel(&m_store.rows());
    ListView1->setAccessibleName(QStringLiteral("Preview"));

    Text2 = new PreviewView(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setPlainText(QStringLiteral("RichTextBox1"));
    Text2->setAccessibleName(QStringLiteral("Converted text"));

    Text3 = new QPlainTextEdit(QStringLiteral("RichTextBox1"), this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setFocusPolicy(Qt::NoFocus);
    Text3->hide();
    Controls::hideFromAccessibility(Text3);

    Frame1 = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Controls::setBackground(Frame1, Qt::white);
    Controls::makePlainFrame(Frame1);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaxLength(std::numeric_limits<int>::max()); // not the line edit's 32,767
    Text1->setAccessibleName(Frame1->title());
    PushButton7 = Controls::pushButton(Frame1, "PushButton7", QStringLiteral("..."));
    PushButton8 = Controls::pushButton(this, "PushButton8", QStringLiteral("< Back"));
    PushButton6 = Controls::pushButton(this, "PushButton6", QStringLiteral("Save Results"));

    Layouts::apply(this, Layouts::form2());

    // A save processes events while it writes, so clicks can arrive mid-save; each handler is
    // dropped while m_saving is set.
    connect(PushButton6, &QPushButton::clicked, this, [this] { whenNotSaving([this] { PushButton6_Click(); }); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { whenNotSaving([this] { PushButton7_Click(); }); });
    connect(PushButton8, &QPushButton::clicked, this, [this] { whenNotSaving([this] { PushButton8_Click(); }); });
    // Escape goes back, as "< Back" does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape clicks the Back button itself, so it passes through the same guard against running
    // during a save.
    connect(escape, &QShortcut::activated, PushButton8, &QPushButton::click);
    // Typed text becomes the output folder as it is. Text put in by setOutputFolder leaves
    // m_outputFolder alone, because that text is the escaped shown form and not the folder. The
    // setting is written in both cases.
    connect(Text1, &QLineEdit::textChanged, this, [this] {
        if (!m_showingFolder)
            m_outputFolder = Text1->text();
        reportUnguardedFailures([this] { Text1_Change(); });
    });
    // Mouse presses and releases reach the list's viewport, and key releases reach the list, so
    // both are watched.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);

    // The three buttons show the custom pointer; the window, frame, list area and folder box show
    // the default one.
    m_pointer = new WindowPointer(this);
    for (QWidget *button : {PushButton6, PushButton7, PushButton8})
        m_pointer->watch(button, WindowPointer::Custom);
    for (QWidget *other : {static_cast<QWidget *>(this), static_cast<QWidget *>(Frame1), ListView1->viewport(),
                           static_cast<QWidget *>(Text1)})
        m_pointer->watch(other, WindowPointer::Default);
}

Form2::~Form2() = default;

void Form2::whenNotSaving(const std::function<void()> &handler)
{
    if (!m_saving)
        handler();
}

// Each step reports its own failure, and the later steps still run. The output folder is the
// stored setting, or the desktop when no setting exists.
void Form2::Form_Load()
{
    reportUnguardedFailures([this] { Main::ApplyStandardColors(this); });
    reportUnguardedFailures([this] { Main::CenterForm(this); });
    setWindowTitle(Platform::applicationTitle());
    setWindowIcon(Controls::programIcon());
    reportUnguardedFailures([this] { m_pointer->loadHandFile(); });
    reportUnguardedFailures([this] {
        const std::optional<QString> stored = platform().readSetting(outputFolderKey);
        const QString desktop = Main::GetDesktopPath();
        setOutputFolder(stored ? *stored : desktop);
    });
    m_store.setUp();
    ListView1->header()->resizeSection(0, Layouts::pixels(7600));
}

void Form2::showFirstResult()
{
    showText(m_store.textStoreElement(0));
}

// In names-only mode the name ranges are computed once for the text and shared by every call of
// the marker.
void Form2::showText(const QString &text)
{
    // In names-only mode the preview marks the names, which are what changed.
    if (m_store.namesOnly) {
        auto ranges = std::make_shared<QList<std::pair<qsizetype, qsizetype>>>(changeableNameRanges(text));
        Text2->setMarker([ranges](const QString &, qsizetype from, qsizetype to) {
            QList<std::pair<qsizetype, qsizetype>> shown;
            // Binary search for the first range that ends after from; then ranges are taken until
            // one starts at or after to. This relies on the ranges being sorted and not
            // overlapping. For example, ranges {2,5}, {8,12}, {20,25} asked for [6,21) give {8,12}
            // and {20,25}.
            auto it = std::lower_bound(ranges->cbegin(), ranges->cend(), from,
                                       [](const std::pair<qsizetype, qsizetype> &range, qsizetype at) { return range.second <= at; });
            for (; it != ranges->cend() && it->first < to; ++it)
                shown.append(*it);
            return shown;
        });
    } else {
        Text2->setMarker({});
    }
    Text2->setPlainText(text);
}

// List rows count from 1 and the text store from 0, so row 3 shows element 2. The busy pointer
// stays up while the preview is filled.
void Form2::showEntry(int row)
{
    if (row < 1)
        return; // nothing selected: the preview stays as it is
    m_pointer->set(WindowPointer::Busy);
    showText(m_store.textStoreElement(row - 1));
    m_pointer->set(WindowPointer::Default);
}

void Form2::ListView1_Click()
{
    showEntry(ListView1->selectedRow());
}

void Form2::ListView1_KeyUp()
{
    showEntry(ListView1->selectedRow());
}

void Form2::Text1_Change()
{
    platform().writeSetting(outputFolderKey, m_outputFolder);
}

// QLineEdit::setText emits no textChanged when the text is unchanged, so in that case the setting
// is written here directly. Otherwise m_showingFolder stays true while setText runs, so the change
// handler keeps the folder as given rather than its shown form, and it still stores the setting.
void Form2::setOutputFolder(const QString &folder)
{
    m_outputFolder = folder;
    const QString shown = visibleName(folder);
    if (Text1->text() == shown) {
        reportUnguardedFailures([this] { Text1_Change(); });
        return;
    }
    const QScopedValueRollback showing(m_showingFolder, true);
    Text1->setText(shown);
}

// Procedure runs each numbered statement and reports a failure under that number. A cancelled
// dialog gives an empty folder and changes nothing. A chosen folder without a trailing separator
// gets one, e.g. "/out" becomes "/out/".
void Form2::PushButton7_Click()
{
    Procedure procedure(QStringLiteral("Form2.PushButton7_Click"));
    QString folder;
    procedure.step(100, [&] {
        // The dialog opens at the folder already chosen, when it is there.
        const QString chosen = m_outputFolder;
        // A folder that is empty or no longer a directory opens the dialog at its default place.
        const QString start = !chosen.isEmpty() && QFileInfo(chosen).isDir() ? chosen : QString();
        folder = AddFolder::BrowseForFolder(this, QStringLiteral("Please select folder:"), start);
    });
    if (procedure.test(102, [&] { return folder.isEmpty(); }))
        return;
    if (procedure.test(104, [&] { return !folder.endsWith(QDir::separator()); }))
        procedure.step(106, [&] { setOutputFolder(folder + QDir::separator()); });
    else
        procedure.step(108, [&] { setOutputFolder(folder); });
}

// Clears the texts and the elements created for them, shows the main window when a link to it is
// set, and hides this window. It does not close the window, because closing ends the program
// through Form_Unload.
void Form2::PushButton8_Click()
{
    Procedure procedure(QStringLiteral("Form2.PushButton8_Click"));
    procedure.step(100, [this] { m_store.clearTexts(); });
    procedure.step(106, [this] { m_store.removeCreatedElements(); });
    procedure.step(112, [] {
        if (WindowLinks::showMainWindow)
            WindowLinks::showMainWindow();
    });
    procedure.step(114, [this] { hide(); });
}

void Form2::PushButton6_Click()
{
    Procedure procedure(QStringLiteral("Form2.PushButton6_Click"));
    bool exists = false;
    // A missing output folder ends the save before any row is looked at.
    procedure.step(106, [&] { exists = Main::FileExists(m_outputFolder); });
    if (!exists) {
        procedure.step(108, [this] {
            platform().message(QStringLiteral("Output folder not exists."), Platform::Buttons::Ok,
                               Platform::Icon::Exclamation, {}, this);
        });
        return;
    }
    // The rows of the run: the main window's list, unchanged while this window is shown.
    qsizetype n = 0;
    procedure.step(110, [&] { n = m_store.rows().count(); });
    // Each row with what the run made of its file; a row the run left no
    // converted text (its conversion failed before filing one) writes nothing.
    const RunResults &results = m_store.rows();
    // A row with no converted text is planned from its list text as the path, with no folder, the
    // third field false and an empty identity, so the plan still covers every row.
    QList<SavePlan::Row> rows;
    for (qsizetype r = 0; r < n; ++r) {
        const ConvertedText *converted = results.convertedOfRow(r);
        rows.append(converted ? SavePlan::Row{converted->path, converted->folder, !converted->readFailed, converted->source}
                              : SavePlan::Row{results.text(int(r + 1)), QString(), false, FileIdentity()});
    }
    const bool keepSubfolders = m_store.keepSubfolders;
    const QString outputFolder = m_outputFolder;
    // The window keeps painting while the files are written, with the busy
    // pointer, and takes no click until the save has ended.
    const QScopedValueRollback saving(m_saving, true);
    m_stopSaving = false;
    m_pointer->set(WindowPointer::Busy);
    SavePlan plan;
    runWhileWindowsPaint([&] { plan = SavePlan::make(rows, outputFolder, keepSubfolders); });

    // Each row's outcome, in list order: a name that is no file at line 112,
    // everything about writing it at line 130.
    QList<bool> saved(n, false);
    QElapsedTimer sincePainted;
    sincePainted.start();
    // Called for each row's outcome. Events are processed at most once every
    // kPaintEveryMilliseconds, and this is where a close or a stop can arrive. Rethrowing the
    // failure inside procedure.step makes Procedure report it like any other statement's failure.
    // Only a written row is marked saved.
    const auto report = [&](const SaveRun::Outcome &outcome) {
        if (sincePainted.elapsed() >= kPaintEveryMilliseconds) {
            QCoreApplication::processEvents();
            sincePainted.restart();
        }
        const int line = outcome.stage == SaveRun::Outcome::Stage::Name ? 112 : 130;
        procedure.step(line, [&] {
            if (outcome.failure)
                std::rethrow_exception(outcome.failure);
        });
        if (!outcome.written)
            return;
        saved[outcome.row] = true;
        // The row's own file now holds what was saved: saving again may replace it.
        if (plan.targets.at(outcome.row).expected.known)
            Globals::ConvertedTexts[outcome.row].source = outcome.version;
    };
    // The run gets the stop flag itself, so a close during a batch can stop it; the loop below
    // also checks run.stopped before each row.
    SaveRun run([&] { return SaveRun::limitsFor(outputFolder, kSaveBatchBytes); }, report, runWhileWindowsPaint,
                &m_stopSaving);
    // Each row takes the first case that applies: a name failure, another plan failure, no
    // converted text, nothing to write (skipped with no failure), or a write.
    for (qsizetype r = 0; r < n && !run.stopped(); ++r) {
        const SavePlan::Target &target = plan.targets.at(r);
        if (target.nameFailure) {
            run.skip(r, target.nameFailure, SaveRun::Outcome::Stage::Name);
        } else if (target.failure) {
            run.skip(r, target.failure);
        } else if (!results.convertedOfRow(r)) {
            run.skip(r, std::make_exception_ptr(Failure(
                            QStringLiteral("There is no converted text for \"%1\"").arg(results.text(int(r + 1))))));
        } else if (!target.write) {
            run.skip(r, nullptr);
        } else {
            const ConvertedText &converted = Globals::ConvertedTexts.at(r);
            SaveBatch::Item item{target.path, converted.text, converted.format, keepSubfolders, target.expected};
            item.absent = target.absent; // no file of its name when the plan listed the folder
            item.asBytes = converted.keptAsBytes;
            item.bytes = converted.bytes;
            run.write(r, std::move(item));
        }
    }
    // Called once after the loop, whether or not the run was stopped, and before saved is read.
    run.finish();
    // Asked to end while saving: the files saved stay saved, the rest is as it
    // was, and the program ends without a further word.
    if (stopSaving()) {
        m_pointer->set(WindowPointer::Default);
        // The close is queued to run after this handler returns. By then the rollback has cleared
        // m_saving; closing here would be refused by closeEvent, which still sees a save under
        // way.
        if (m_closeAfterSave)
            QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // Uses the rows actually written, so a later row that failed to write does not count as
    // replacing an earlier one.
    const QStringList overwritten = plan.overwrittenBySaved(rows, [&](qsizetype row) { return saved.at(row); });
    if (!overwritten.isEmpty()) {
        procedure.step(133, [&] {
            // The hint is shown only when subfolders were not kept and keeping them would have
            // saved the files apart.
            const bool hint = !keepSubfolders && SavePlan::keepSubfoldersWouldSave(rows, plan, outputFolder);
            platform().message(overwrittenMessage(overwritten, hint), Platform::Buttons::Ok,
                               Platform::Icon::Exclamation, Platform::applicationTitle(), this);
        });
    }
    procedure.step(134, [this] { platform().message(QStringLiteral("Done."), Platform::Buttons::Ok, Platform::Icon::None, {}, this); });
    m_pointer->set(WindowPointer::Default);
}

// True when the window was closed during the save or the program was asked to end.
bool Form2::stopSaving() const
{
    return m_stopSaving || Interruption::requested();
}

// Drops the converted texts and empties the preview, then lets pending events run before the
// program ends.
void Form2::Form_QueryUnload()
{
    m_store.clearTexts();
    Text2->setPlainText(QString());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void Form2::Form_Unload()
{
    platform().endProgram();
}

// During a save the close is refused and turned into a stop; PushButton6_Click closes the window
// again once the save has ended. Otherwise closing this window ends the whole program through
// Form_Unload.
void Form2::closeEvent(QCloseEvent *event)
{
    if (m_saving) {
        // The save stops between two files, and then the window closes.
        m_stopSaving = true;
        m_closeAfterSave = true;
        event->ignore();
        return;
    }
    reportUnguardedFailures([this] { Form_QueryUnload(); });
    event->accept();
    Form_Unload();
}

// During a save no list event reaches a handler. Otherwise a left-button release on the list area
// counts as a click and a key release on the list counts as a key-up. Every event is still passed
// on to the widget.
bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (m_saving)
        return QWidget::eventFilter(watched, event);
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        reportUnguardedFailures([this] { ListView1_Click(); });
    else if (watched == ListView1 && event->type() == QEvent::KeyRelease)
        reportUnguardedFailures([this] { ListView1_KeyUp(); });
    return QWidget::eventFilter(watched, event);
}
