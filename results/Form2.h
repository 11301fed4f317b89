#pragma once

#include "engine/ResultsStore.h"

#include <QWidget>

#include <atomic>
#include <functional>

class FileListView;
class PreviewView;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class WindowPointer;

// The results window: the converted files of the last run, a preview of the
// one the user picks, the output folder and "Save Results". It loads the
// first time a run uses it and stays until the program ends.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    // The results window, loaded on first use.
    static Form2 &instance();
    static Form2 *loadedInstance();
    // Ends the results window with the program.
    static void unload();

    ResultsStore &store() { return m_store; }
    WindowPointer &pointer() { return *m_pointer; }

    // After a run: the preview shows the first file's result.
    void showFirstResult();

    // Event handlers.
    void Form_Load();
    void ListView1_Click();
    void ListView1_KeyUp();
    void PushButton6_Click(); // "Save Results"
    void PushButton7_Click(); // "..."
    void PushButton8_Click(); // "< Back"
    void Text1_Change();
    void Form_QueryUnload();
    void Form_Unload();

    FileListView *ListView1;
    PreviewView *Text2;
    QPlainTextEdit *Text3; // element 0 of the text store as designed; never seen
    QGroupBox *Frame1;
    QLineEdit *Text1;
    QPushButton *PushButton7;
    QPushButton *PushButton8;
    QPushButton *PushButton6;

private:
    Form2();
    ~Form2() override;
    void showEntry(int row);
    void showText(const QString &text);

    void whenNotSaving(const std::function<void()> &handler);
    bool stopSaving() const;

    // The output folder exactly as chosen, stored or typed; Text1 shows it with
    // its control characters as escapes, and what is typed there is taken as it is.
    void setOutputFolder(const QString &folder);
    QString m_outputFolder;
    bool m_showingFolder = false;

    ResultsStore m_store;
    WindowPointer *m_pointer;
    bool m_saving = false;             // "Save Results" is under way
    std::atomic<bool> m_stopSaving{false}; // the window was closed while it saved
    bool m_closeAfterSave = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
