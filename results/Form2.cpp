#include "results/Form2.h"

#include "engine/ChangeCase.h"
#include "engine/Failure.h"
#include "engine/Globals.h"
#include "engine/Procedure.h"
#include "engine/SaveBatch.h"
#include "input/AddFolder.h"
#include "input/FileListView.h"
#include "input/Form1.h"
#include "results/PreviewView.h"
#include "shell/Controls.h"
#include "shell/ErrorReport.h"
#include "shell/Layouts.h"
#include "shell/Main.h"
#include "shell/Platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
Form2 *theResultsWindow = nullptr;
const QString outputFolderKey = QStringLiteral("Output Folder");
// A save writes at most this much before it flushes and replaces.
constexpr qsizetype kSaveBatchFiles = 4096;
constexpr qsizetype kSaveBatchChars = 128 * 1024 * 1024;
} // namespace

QString outputFileName(const QString &path)
{
    qsizetype cut = path.lastIndexOf(QDir::separator());
#ifdef Q_OS_WIN
    cut = qMax(cut, path.lastIndexOf(QLatin1Char('/')));
#endif
    const QString name = path.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw Failure(QStringLiteral("\"%1\" does not name a file").arg(path));
    return name;
}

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

void Form2::unload()
{
    delete theResultsWindow;
    theResultsWindow = nullptr;
}

Form2::Form2()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    Controls::makeFixedWindow(this);
    setFont(Layouts::windowFont());
    Controls::setBackground(this, Qt::white);

    ListView1 = new FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(&m_store.rows());

    Text2 = new PreviewView(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setPlainText(QStringLiteral("RichTextBox1"));

    Text3 = new QPlainTextEdit(QStringLiteral("RichTextBox1"), this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setFocusPolicy(Qt::NoFocus);

    Frame1 = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Controls::setBackground(Frame1, Qt::white);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    PushButton7 = Controls::pushButton(Frame1, "PushButton7", QStringLiteral("..."));
    PushButton8 = Controls::pushButton(this, "PushButton8", QStringLiteral("< Back"));
    PushButton6 = Controls::pushButton(this, "PushButton6", QStringLiteral("Save Results"));

    Layouts::apply(this, Layouts::form2());

    connect(PushButton6, &QPushButton::clicked, this, [this] { PushButton6_Click(); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { PushButton7_Click(); });
    connect(PushButton8, &QPushButton::clicked, this, [this] { PushButton8_Click(); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { reportUnguardedFailures([this] { Text1_Change(); }); });
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);

    m_pointer = new WindowPointer(this);
    for (QWidget *button : {PushButton6, PushButton7, PushButton8})
        m_pointer->watch(button, WindowPointer::Custom);
    for (QWidget *other : {static_cast<QWidget *>(this), static_cast<QWidget *>(Frame1), ListView1->viewport(),
                           static_cast<QWidget *>(Text1)})
        m_pointer->watch(other, WindowPointer::Default);
}

Form2::~Form2() = default;

void Form2::Form_Load()
{
    reportUnguardedFailures([this] { Main::ApplyStandardColors(this); });
    reportUnguardedFailures([this] { Main::CenterForm(this); });
    setWindowTitle(Platform::applicationTitle());
    setWindowIcon(Controls::programIcon());
    reportUnguardedFailures([this] {
        const QString hand = Main::BesideProgram(QStringLiteral("HAND-M.CUR"));
        if (Main::FileExists(hand))
            m_pointer->loadCustomPicture(hand);
    });
    reportUnguardedFailures([this] {
        const std::optional<QString> stored = platform().readSetting(outputFolderKey);
        const QString desktop = Main::GetDesktopPath();
        Text1->setText(stored ? *stored : desktop);
    });
    m_store.setUp();
    ListView1->header()->resizeSection(0, Layouts::pixels(7600));
}

void Form2::showFirstResult()
{
    Text2->setPlainText(m_store.textStoreElement(0));
}

void Form2::showEntry(int row)
{
    if (row < 1)
        return; // nothing selected: the preview stays as it is
    m_pointer->set(WindowPointer::Busy);
    Text2->setPlainText(m_store.textStoreElement(row - 1));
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
    platform().writeSetting(outputFolderKey, Text1->text());
}

void Form2::PushButton7_Click()
{
    Procedure procedure(QStringLiteral("Form2.PushButton7_Click"));
    QString folder;
    procedure.step(100, [&] { folder = AddFolder::BrowseForFolder(this, QStringLiteral("Please select folder:")); });
    if (procedure.test(102, [&] { return folder.isEmpty(); }))
        return;
    if (procedure.test(104, [&] { return !folder.endsWith(QDir::separator()); }))
        procedure.step(106, [&] { Text1->setText(folder + QDir::separator()); });
    else
        procedure.step(108, [&] { Text1->setText(folder); });
}

void Form2::PushButton8_Click()
{
    Procedure procedure(QStringLiteral("Form2.PushButton8_Click"));
    procedure.step(100, [this] { m_store.clearTexts(); });
    procedure.step(106, [this] { m_store.removeCreatedElements(); });
    procedure.step(112, [] {
        if (Form1 *main = Form1::instance())
            main->show();
    });
    procedure.step(114, [this] { hide(); });
}

void Form2::PushButton6_Click()
{
    Procedure procedure(QStringLiteral("Form2.PushButton6_Click"));
    bool exists = false;
    procedure.step(106, [&] { exists = Main::FileExists(Text1->text()); });
    if (!exists) {
        procedure.step(108, [this] {
            platform().message(QStringLiteral("Output folder not exists."), Platform::Buttons::Ok,
                               Platform::Icon::Exclamation, {}, this);
        });
        return;
    }
    Form1 *main = Form1::instance();
    qsizetype n = 0;
    procedure.step(110, [&] { n = main ? main->count() : 0; });
    // The rows are saved a batch at a time: every file of the batch is written
    // beside its target, the batch is flushed to disk once, and then the files
    // replace their targets in list order.
    // What saving does with one row: rows without a name are skipped after
    // their report; item is the row's file in the batch, -1 when nothing is
    // written for it (its file could not be read).
    struct Row
    {
        bool named = false;
        qsizetype item = -1;
    };
    for (qsizetype k = 1; k <= n;) {
        QList<SaveBatch::Item> items;
        QList<Row> rows;
        qsizetype batchChars = 0;
        const qsizetype first = k;
        for (; k <= n && items.size() < kSaveBatchFiles && batchChars < kSaveBatchChars; ++k) {
            QString name;
            QString path;
            Row row;
            row.named = procedure.step(112, [&] { name = outputFileName(main->rowText(int(k))); })
                        && procedure.step(129, [&] { path = Text1->text() + QDir::separator() + name; });
            // Nothing is replaced by the empty text of a file that could not be read.
            if (row.named && k <= Globals::ConvertedTexts.size() && !Globals::ConvertedTexts.at(k - 1).readFailed) {
                const ConvertedText &converted = Globals::ConvertedTexts.at(k - 1);
                row.item = items.size();
                items.append({path, converted.text, converted.format});
                batchChars += converted.text.size();
            }
            rows.append(row);
        }
        SaveBatch batch(items);
        batch.prepare();
        batch.makeDurable();
        for (qsizetype r = first; r < k; ++r) {
            const Row &row = rows.at(r - first);
            if (!row.named)
                continue;
            procedure.step(130, [&] {
                if (r > Globals::ConvertedTexts.size())
                    throw Failure(QStringLiteral("There is no converted text for \"%1\"").arg(main->rowText(int(r))));
                if (row.item >= 0)
                    batch.commit(row.item);
            });
        }
        batch.finish();
    }
    procedure.step(134, [this] { platform().message(QStringLiteral("Done."), Platform::Buttons::Ok, Platform::Icon::None, {}, this); });
}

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

void Form2::closeEvent(QCloseEvent *event)
{
    reportUnguardedFailures([this] { Form_QueryUnload(); });
    event->accept();
    Form_Unload();
}

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonRelease)
        reportUnguardedFailures([this] { ListView1_Click(); });
    else if (watched == ListView1 && event->type() == QEvent::KeyRelease)
        reportUnguardedFailures([this] { ListView1_KeyUp(); });
    return QWidget::eventFilter(watched, event);
}
