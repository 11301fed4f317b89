#pragma once

#include "engine/CaseMode.h"
#include "engine/PathListModel.h"
#include "shell/SkinFramework.h"

#include <QWidget>

#include <functional>
#include <optional>

class FileListView;
class QCheckBox;
class QGroupBox;
class QMimeData;
class QProgressBar;
class QPushButton;
class QRadioButton;
class WindowPointer;

// The main window: the list of files to convert, the case to change the tags
// to, the ways of adding files and "Start Changing".
class Form1 : public QWidget
{
    Q_OBJECT

public:
    Form1();
    ~Form1() override;

    // The main window of the running program, if there is one.
    static Form1 *instance();

    void Form_Load();

    // The file list. Rows are addressed from 1.
    void AddFileToList(const QString &path, const QString &folder = {}); // only paths that pass the HTML name test
    // folder: the folder the row was added under ("" for a file added on its own).
    void appendRow(const QString &text, const QString &folder = {});
    int count() const { return m_files.count(); }
    QString rowText(int index) const { return m_files.text(index); }
    QString rowFolder(int index) const { return m_files.folder(index); }
    // "Keep subfolders": saving puts each row added under a folder at its path below that folder.
    bool keepSubfolders() const;
    PathListModel &files() { return m_files; }

    // A path passes when it ends in "htm" or "html", in any case.
    static bool PassesHtmlNameTest(const QString &path);

    const ConversionOptions &caseMode() const { return m_caseMode; }
    WindowPointer &pointer() { return *m_pointer; }
    SkinFramework &skin() { return m_skin; }

    // Event handlers.
    void PushButton1_Click(); // "Add HTML Files"
    void PushButton2_Click(); // "Start Changing"
    void PushButton3_Click(); // "Clear List"
    void PushButton5_Click(); // "Add All HTML Files In Folder"
    void PushButton7_Click(); // "Load Sample/Example Files"
    void ListView1_DblClick();
    void ListView1_KeyDown(int key);
    bool ListView1_OLEDragOver(const QMimeData *data) const;
    void ListView1_OLEDragDrop(const QMimeData *data);
    // Adds files and folders (full paths) exactly as dropping them on the list does.
    void addPathsAsDropped(const QStringList &paths);
    void Option_Click();
    void CheckKeepSubfolders_Click();
    void CheckNamesOnly_Click();

    FileListView *ListView1;
    QPushButton *PushButton1;
    QPushButton *PushButton2;
    QPushButton *PushButton3;
    QPushButton *PushButton5;
    QPushButton *PushButton7;
    QGroupBox *Frame1;
    QRadioButton *Option1;
    QRadioButton *Option2;
    QCheckBox *CheckNamesOnly;
    QCheckBox *CheckKeepSubfolders;
    QProgressBar *ProgressBar1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs one numbered statement of a handler, reporting its failure.
    using StepRunner = std::function<void(int line, const std::function<void()> &statement)>;
    void appendFolderTree(const QString &folder, const QString &pattern, bool htmlOnly, const StepRunner &step);
    void whenNotAdding(const std::function<void()> &handler);
    void addAsDropped(const QStringList &paths);
    void removeSelected();
    void setProgress(double value);

    PathListModel m_files;
    ConversionOptions m_caseMode;
    WindowPointer *m_pointer;
    SkinFramework m_skin;
    static constexpr qint64 kProgressFrameMilliseconds = 16;
    std::optional<qint64> m_progressShownAt; // when the progress bar was last painted
    bool m_adding = false;  // a handler that fills the list is running
    bool m_closing = false; // the window was closed: the program is ending
};
