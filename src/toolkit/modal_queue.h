#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QPoint;
class QWidget;

namespace toolkit {

// The title of every page and the caption of every message box.
inline const QString kProductTitle = QStringLiteral("Korvanel Dotm Repair(Full) v2.0");

// Message-box styles and results, with the window system's values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// An open-file dialog as a page asks for it.
struct FileDialogSpec {
    QString filter;        // "Description (shown pattern) (real patterns)": the last group filters
    QString defaultSuffix; // appended to a typed name without one
    QString initialName;   // typed into the file-name box at the start
};

// The one way the pages open anything modal: message boxes, file and folder dialogs, pop-up menus,
// and the hand-over of a file to the desktop. A test answers in advance through the Push* calls;
// in headless mode nothing is ever shown: a notice (OK only, no check box) is answered OK without
// the queue, and any other modal that finds no answer takes its default (No, cancel, no choice)
// and is counted in Unanswered(). A wait cursor steps aside while any of them is open, queued
// answers included. User-interface thread only.
class ModalQueue {
public:
    // The toolkit's message box: caption kProductTitle, owner the page or nullptr (then modal for
    // the application). Returns IDOK, IDYES or IDNO.
    static int MessageBox(QWidget *owner, const QString &text, unsigned style);
    // The same with the check box checkText. *checkResult receives the pressed button's id when the
    // box was ticked, else 0. Returns the pressed button's id.
    static int MessageBoxWithCheck(QWidget *owner, const QString &text, unsigned style,
                                   const QString &checkText, int *checkResult);
    // Open dialogs: "" (or an empty list) when cancelled.
    static QString GetOpenFileName(QWidget *owner, const FileDialogSpec &spec);
    static QStringList GetOpenFileNames(QWidget *owner, const FileDialogSpec &spec);
    // Folder browser with an edit box; "" when cancelled.
    static QString GetFolder(QWidget *owner, const QString &title);
    // Shows menu at the global point at; the id (QAction data) of the chosen item, 0 when dismissed.
    static int PopupMenu(QMenu *menu, const QPoint &at);

    // Test side.
    static void SetHeadless(bool headless);
    static void PushAnswer(int buttonId, bool checked = false);
    static void PushFileName(const QString &path);
    static void PushFileNames(const QStringList &paths);
    static void PushFolder(const QString &path);
    static void PushMenuChoice(int id);
    static QString LastText();
    static QString LastCaption();
    static unsigned LastStyle();
    static QWidget *LastOwner();
    static QString LastCheckText(); // the check box's text of the last message box, "" for none
    static QStringList Texts();    // every message-box text since Reset, in order
    static int Unanswered();       // modals that found no queued answer in headless mode
    static bool AllAnswersTaken(); // nothing left in the queues
    // Called as each modal opens (queued or shown), e.g. to look at the cursor a dialog meets.
    static void SetOpenHook(std::function<void()> hook);
    static void Reset();           // empties queues and records; headless mode stays
};

} // namespace toolkit
