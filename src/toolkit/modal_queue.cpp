#include "toolkit/modal_queue.h"

#include "toolkit/wait_cursor.h"
#include "toolkit/window_place.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <utility>

namespace toolkit {
namespace {

// The smallest title font a window manager is assumed to use.
constexpr qreal kMinTitlePoints = 10;

struct BoxAnswer {
    int buttonId;
    bool checked;
};

struct State {
    bool headless = false;
    std::deque<BoxAnswer> answers;
    std::deque<QStringList> fileNames;
    std::deque<QString> folders;
    std::deque<int> menuChoices;
    QString lastText;
    QString lastCaption;
    unsigned lastStyle = 0;
    QPointer<QWidget> lastOwner;
    QString lastCheckText;
    QStringList texts;
    int unanswered = 0;
    std::function<void()> openHook;
};

State &Queue() {
    static State state;
    return state;
}

// Takes the front of a queue; false when the answer must come from a real window.
template <class T> bool TakeAnswer(std::deque<T> &queue, T &out, const char *what) {
    if (!queue.empty()) {
        out = queue.front();
        queue.pop_front();
        return true;
    }
    if (Queue().headless) {
        ++Queue().unanswered;
        qWarning("toolkit: %s with no answer queued; taking its default", what);
    }
    return false;
}

bool IsYesNo(unsigned style) {
    return (style & 0xF) == MB_YESNO;
}

// A worker asks for a modal through its page's bridge, never directly.
void AssertUiThread() {
    Q_ASSERT_X(QCoreApplication::instance() != nullptr &&
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "ModalQueue", "modal windows belong to the user-interface thread");
}

// The start of every modal, inside its ModalCursorScope.
void Opened() {
    if (Queue().openHook) {
        Queue().openHook();
    }
}

void Record(QWidget *owner, const QString &text, unsigned style, const QString &checkText) {
    State &s = Queue();
    s.lastText = text;
    s.lastCheckText = checkText;
    s.lastCaption = kProductTitle;
    s.lastStyle = style;
    s.lastOwner = owner;
    s.texts.append(text);
}

// The least width of a message box with caption: the caption in the window manager's title font
// (a guess) beside the frame's buttons.
int MessageBoxCaptionWidth(const QString &caption) {
    // Window managers draw the caption in a bold face of about the dialog font's size or larger,
    // beside up to four frame buttons about as wide as the title bar is high (the window's icon,
    // minimise, maximise, close); the guess errs on the wide side.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0 && font.pointSizeF() < kMinTitlePoints) {
        font.setPointSizeF(kMinTitlePoints);
    }
    const QFontMetrics metrics(font);
    const int titleHeight = metrics.height() + 8;
    // Four buttons, and half a title height of frame and padding at each end.
    return metrics.horizontalAdvance(caption) + 5 * titleHeight;
}

// A message box in the middle of its page, wide enough for its caption: the box takes its size
// only as it shows.
class CentredMessageBox : public QMessageBox {
public:
    explicit CentredMessageBox(QWidget *owner) : QMessageBox(owner) { KeepPlaceAgreed(this); }

protected:
    void showEvent(QShowEvent *event) override {
        if (!event->spontaneous()) {
            WidenForCaption();
        }
        QMessageBox::showEvent(event);
        if (!event->spontaneous()) {
            CentreOnOwner(this);
        }
    }

private:
    // The box sizes itself to its text (and makes room for the caption in a font of its own
    // guess), so the window manager cut the caption of short notices. The button row, which
    // spans the box, is given the caption's room; the box's own sizing then keeps to it.
    void WidenForCaption() {
        auto *buttons = findChild<QDialogButtonBox *>();
        if (buttons == nullptr || layout() == nullptr) {
            return;
        }
        const QMargins around = contentsMargins() + layout()->contentsMargins();
        buttons->setMinimumWidth(
            std::max(0, MessageBoxCaptionWidth(windowTitle()) - around.left() - around.right()));
    }
};

int ShowBox(QWidget *owner, const QString &text, unsigned style, const QString &checkText, bool *checked) {
    CentredMessageBox box(owner);
    box.setWindowTitle(kProductTitle);
    box.setText(text);
    box.setIcon((style & MB_ICONQUESTION) != 0 ? QMessageBox::Question : QMessageBox::Information);
    box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (IsYesNo(style)) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    QCheckBox *check = nullptr;
    if (!checkText.isEmpty()) {
        check = new QCheckBox(checkText);
        box.setCheckBox(check);
    }
    const int pressed = box.exec();
    if (checked != nullptr) {
        *checked = check != nullptr && check->isChecked();
    }
    if (pressed == QMessageBox::Yes) {
        return IDYES;
    }
    if (pressed == QMessageBox::No) {
        return IDNO;
    }
    // Closing a Yes/No box by its frame counts as No, as the system box does.
    return IsYesNo(style) ? IDNO : IDOK;
}

int Box(QWidget *owner, const QString &text, unsigned style, const QString &checkText, bool *checked) {
    AssertUiThread();
    Record(owner, text, style, checkText);
    const ModalCursorScope modal;
    Opened();
    // A notice has one possible answer: headless, it needs none queued.
    if (Queue().headless && !IsYesNo(style) && checkText.isEmpty()) {
        *checked = false;
        return IDOK;
    }
    BoxAnswer answer{};
    if (TakeAnswer(Queue().answers, answer, "message box")) {
        *checked = answer.checked;
        return answer.buttonId;
    }
    if (Queue().headless) {
        *checked = false;
        return IsYesNo(style) ? IDNO : IDOK;
    }
    return ShowBox(owner, text, style, checkText, checked);
}

// Non-native, so that it looks the same and can be driven the same on every desktop.
void PrepareFileDialog(QFileDialog &dialog, const FileDialogSpec &spec) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(spec.filter);
    dialog.setDefaultSuffix(spec.defaultSuffix);
    if (!spec.initialName.isEmpty()) {
        dialog.selectFile(spec.initialName);
    }
}

QStringList RunFileDialog(QWidget *owner, const FileDialogSpec &spec, QFileDialog::FileMode mode) {
    AssertUiThread();
    const ModalCursorScope modal;
    Opened();
    QStringList answer;
    if (TakeAnswer(Queue().fileNames, answer, "file dialog")) {
        return answer;
    }
    if (Queue().headless) {
        return {};
    }
    QFileDialog dialog(owner);
    if (owner == nullptr) {
        dialog.setWindowModality(Qt::ApplicationModal);
    }
    PrepareFileDialog(dialog, spec);
    dialog.setFileMode(mode);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

} // namespace

int ModalQueue::MessageBox(QWidget *owner, const QString &text, unsigned style) {
    bool checked = false;
    return Box(owner, text, style, QString(), &checked);
}

int ModalQueue::MessageBoxWithCheck(QWidget *owner, const QString &text, unsigned style,
                                    const QString &checkText, int *checkResult) {
    bool checked = false;
    const int pressed = Box(owner, text, style, checkText, &checked);
    if (checkResult != nullptr) {
        *checkResult = checked ? pressed : 0;
    }
    return pressed;
}

QString ModalQueue::GetOpenFileName(QWidget *owner, const FileDialogSpec &spec) {
    const QStringList files = RunFileDialog(owner, spec, QFileDialog::ExistingFile);
    return files.isEmpty() ? QString() : files.front();
}

QStringList ModalQueue::GetOpenFileNames(QWidget *owner, const FileDialogSpec &spec) {
    return RunFileDialog(owner, spec, QFileDialog::ExistingFiles);
}

QString ModalQueue::GetFolder(QWidget *owner, const QString &title) {
    AssertUiThread();
    const ModalCursorScope modal;
    Opened();
    QString answer;
    if (TakeAnswer(Queue().folders, answer, "folder browser")) {
        return answer;
    }
    if (Queue().headless) {
        return {};
    }
    QFileDialog dialog(owner, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

int ModalQueue::PopupMenu(QMenu *menu, const QPoint &at) {
    AssertUiThread();
    const ModalCursorScope modal;
    Opened();
    int choice = 0;
    if (TakeAnswer(Queue().menuChoices, choice, "pop-up menu")) {
        return choice;
    }
    if (Queue().headless || menu == nullptr) {
        return 0;
    }
    const QAction *chosen = menu->exec(at);
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

void ModalQueue::SetOpenHook(std::function<void()> hook) {
    Queue().openHook = std::move(hook);
}

void ModalQueue::SetHeadless(bool headless) {
    Queue().headless = headless;
}
void ModalQueue::PushAnswer(int buttonId, bool checked) {
    Queue().answers.push_back({buttonId, checked});
}
void ModalQueue::PushFileName(const QString &path) {
    Queue().fileNames.push_back(path.isEmpty() ? QStringList() : QStringList{path});
}
void ModalQueue::PushFileNames(const QStringList &paths) {
    Queue().fileNames.push_back(paths);
}
void ModalQueue::PushFolder(const QString &path) {
    Queue().folders.push_back(path);
}
void ModalQueue::PushMenuChoice(int id) {
    Queue().menuChoices.push_back(id);
}
QString ModalQueue::LastText() {
    return Queue().lastText;
}
QString ModalQueue::LastCaption() {
    return Queue().lastCaption;
}
unsigned ModalQueue::LastStyle() {
    return Queue().lastStyle;
}
QWidget *ModalQueue::LastOwner() {
    return Queue().lastOwner;
}
QString ModalQueue::LastCheckText() {
    return Queue().lastCheckText;
}
QStringList ModalQueue::Texts() {
    return Queue().texts;
}
int ModalQueue::Unanswered() {
    return Queue().unanswered;
}

bool ModalQueue::AllAnswersTaken() {
    const State &s = Queue();
    return s.answers.empty() && s.fileNames.empty() && s.folders.empty() && s.menuChoices.empty();
}

void ModalQueue::Reset() {
    const bool headless = Queue().headless;
    Queue() = State();
    Queue().headless = headless;
}

} // namespace toolkit
