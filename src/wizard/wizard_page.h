#pragma once

#include "toolkit/buttons.h"
#include "toolkit/dialog.h"
#include "toolkit/ui_bridge.h"

#include <QMenu>
#include <QPointer>
#include <QRadioButton>

// The frame every wizard page shares: the banner, the Help menu button, the image buttons of the
// bottom row and the caption buttons, with the navigation between pages. A page is owned by the
// page that made it (nullptr for the main page) and is deleted with it.
class WizardPage : public toolkit::Dialog {
    Q_OBJECT
public:
    // Every wizard page starts with no run flagged.
    WizardPage(const char *templateName, WizardPage *owner);
    ~WizardPage() override;

    WizardPage *Owner() const { return m_owner; }
    toolkit::UiBridge &Bridge() const { return *m_bridge; }

    // Back, Home and Close refuse while this holds: while the page's worker is alive, and for the
    // pages with runs also while their run flag is 1.
    virtual bool IsBusy() const;

    // The frame's buttons.
    void OnBnClickedHelp();
    void OnBnClickedClose();
    void OnBnClickedMinimize();
    void OnBnClickedBack();
    void OnBnClickedHome();
    // Stop of the pages with runs; the file-list page stops its own list threads.
    virtual void OnBnClickedStop();

protected:
    enum class FrameButton { Close, Next, Back, Home, Stop };

    // The banner (bitmap 172) at the top of the template.
    void AddBanner();
    // Frame buttons at their template places, with their images, tooltips and handlers (Next has
    // no handler here: each page connects its own).
    toolkit::MenuButton *AddHelpButton(int id, const char *name, const QRect &place);
    toolkit::ImageButton *AddFrameButton(FrameButton which, int id, const char *name, const QRect &place);
    toolkit::IconButton *AddMinimizeButton(int id, const char *name, const QRect &place);
    toolkit::IconButton *AddCaptionCloseButton(int id, const char *name, const QRect &place);
    // The end of every start: the product title, which shows on the task bar only, and the icon.
    void SetPageTitle();

    // True, after the wait notice, while the page is busy: the refusal of the buttons that must
    // wait for the page's run or worker.
    bool RefusedWhileBusy();
    // Removes the work folder, once no worker can be inside it.
    static void RemoveWorkFolder();
    // Replaces the page held in next by a new one owned by this page, shows it and hides this page.
    template <class Page> void OpenNextPage(QPointer<Page> &next) {
        try {
            if (!next.isNull()) {
                toolkit::DeleteWhenIdle(next.data());
                next = nullptr;
            }
            next = new Page(this);
            // A page opens where its owner stands, as the wizard's next step.
            next->move(pos());
            next->show();
            hide();
        } catch (...) {
            // Out of memory: the pages stay as they are at this moment.
        }
    }

    void OnCloseRequest() override { OnBnClickedClose(); }

    QMenu m_menuHelp;
    toolkit::MenuButton *m_btnHelp = nullptr;
    toolkit::ImageButton *m_btnClose = nullptr;
    toolkit::ImageButton *m_btnNext = nullptr;
    toolkit::ImageButton *m_btnBack = nullptr;
    toolkit::ImageButton *m_btnHome = nullptr;
    toolkit::ImageButton *m_btnStop = nullptr;
    toolkit::IconButton *m_btnMinimize = nullptr;
    toolkit::IconButton *m_btnCaptionClose = nullptr;

private:
    WizardPage *m_owner;
    toolkit::UiBridge *m_bridge;
};

// A radio button that starts its own group: the page keeps its pair exclusive itself.
QRadioButton *MakeExclusiveRadio(const QString &text);

// An image button of the pages: its picture left of its text, hot while the mouse is over it.
void SetUpImageButton(toolkit::ImageButton *button, int normalImage, int hotImage, const QString &tooltip);

// The standard information box of the pages, owned by page.
void ShowInformation(QWidget *page, const QString &text);
