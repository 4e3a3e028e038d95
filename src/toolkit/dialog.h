#pragma once

#include <QDialog>
#include <QPoint>

namespace toolkit {

// The toolkit's dialog: a frameless pop-up with a thin border whose controls sit where the template
// puts them (dialog units, see dialog_units.h), painted in the program's look. Return and Escape do
// nothing in it; any point that is not a control drags it; a close request of the window system
// (Alt+F4, the task bar) goes to OnCloseRequest.
class Dialog : public QDialog {
    Q_OBJECT
public:
    enum class Frame {
        Page,     // a window of its own with a task-bar button
        AboutBox, // a dialog on top of its owner, no task-bar button
    };

    // templateName becomes the objectName, e.g. "IDD_MAIN_DIALOG". owner may be nullptr.
    Dialog(const char *templateName, int widthDlu, int heightDlu, Frame frame, QWidget *owner);
    ~Dialog() override;

    // The area inside the border: the parent of every control, sized from the template.
    QWidget *Client() const { return m_client; }

    // Puts a control made by the caller on the client area at its template place. objectName
    // carries the template's name of the id ("IDC_BTN_NEXT"), property "controlId" the number.
    template <class Control> Control *Place(Control *control, int id, const char *name, const QRect &place) {
        PlaceWidget(control, id, name, place);
        return control;
    }

    // The control of template id id, or nullptr.
    QWidget *Control(int id) const;

    // Escape and the window system's requests never close a dialog by themselves.
    void reject() override;
    // The first show of a dialog nobody moved centres it on its owner, or on the screen.
    void setVisible(bool visible) override;
    // Modal run: a wait cursor steps aside meanwhile.
    int exec() override;

protected:
    // Alt+F4 or the task bar's close. The default closes the dialog.
    virtual void OnCloseRequest();

    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void PlaceWidget(QWidget *control, int id, const char *name, const QRect &place);

    QWidget *m_client = nullptr;
    bool m_pressed = false;  // the left button went down on the dialog itself, no move yet
    bool m_dragging = false; // moved by hand (no window manager move)
    QPoint m_pressPos;
    QPoint m_dragOffset;
    bool m_closing = false;
};

} // namespace toolkit
