/*
 * The shared frame of the wizard pages: each page is built at a fixed size, clears the
 * application's run flag, hands that flag to its own bridge and builds the Help menu. The Add
 * helpers place the banner and the buttons, store each button in its member and connect its
 * handler. Back, Home and Close first refuse while the page is busy; Back and Home then remove the
 * work folder and move the page they show to this page's position, so the wizard seems to stay in
 * one window. Stop only clears the run flag, after the user confirms.
 */
#include "wizard/wizard_page.h"

#include "app/application.h"
#include "app/work_folder.h"
#include "toolkit/dialog_units.h"
#include "toolkit/images.h"
#include "toolkit/modal_queue.h"
#include "wizard/resource_ids.h"

#include <QIcon>
#include <QLabel>

namespace {

// The page size in dialog units, handed to the Dialog base; the banner's rectangle uses the same
// width of 520.
constexpr int kPageWidthDlu = 520;
constexpr int kPageHeightDlu = 300;

// The look of one bottom-row button: its caption, its normal and hot image ids, and its tooltip.
struct FrameButtonLook {
    const char *text;
    int normalImage;
    int hotImage;
    const char *tooltip;
};

constexpr FrameButtonLook kCloseLook{"Close", 147, 148, "Close the application"};
constexpr FrameButtonLook kNextLook{"Next", 159, 160, "Click next button to continue the application"};
constexpr FrameButtonLook kBackLook{"Back", 140, 141, "Click back button to get on the previous page"};
constexpr FrameButtonLook kHomeLook{"Home", 153, 154,
                                    "Click home button to get on the home page of the software"};
constexpr FrameButtonLook kStopLook{"Stop", 170, 171, "Stop the running process."};
constexpr FrameButtonLook kHelpLook{"Help", 150, 152, "Help for Korvanel Dotm Recovery"};

// The caption text is not applied here: callers pass it to the button's constructor before
// ApplyLook sets the images and the tooltip.
void ApplyLook(toolkit::ImageButton *button, const FrameButtonLook &look) {
    SetUpImageButton(button, look.normalImage, look.hotImage, QString::fromLatin1(look.tooltip));
}

// A button of the caption row: an icon only, drawn over the banner.
void SetUpCaptionButton(toolkit::IconButton *button, int inIcon, int outIcon, const QString &tooltip) {
    button->SetIcon(inIcon, outIcon);
    button->DrawBorder(false);
    button->DrawTransparent(true);
    button->SetTooltipText(tooltip);
}

} // namespace

WizardPage::WizardPage(const char *templateName, WizardPage *owner)
    : toolkit::Dialog(templateName, kPageWidthDlu, kPageHeightDlu, Frame::Page, owner), m_owner(owner),
      m_bridge(new toolkit::UiBridge(this)) {
    // Every page construction resets the one application-wide flag to 0, so opening a page leaves
    // no run marked as running.
    theApp.m_bProcessRunning = 0;
    m_bridge->SetRunFlag(&theApp.m_bProcessRunning);
    // Menu 173: its one pop-up "Menu_Help" drops from the Help button.
    m_menuHelp.setTitle(QStringLiteral("Menu_Help"));
    m_menuHelp.setObjectName(QStringLiteral("IDR_MENU_HELP"));
    // The action's data carries the command id that OnBnClickedHelp reads back from the button's
    // menu result.
    m_menuHelp.addAction(QStringLiteral("Help"))->setData(ID_MENU_HELP);
    m_menuHelp.addAction(QStringLiteral("About"))->setData(ID_MENU_ABOUT);
}

WizardPage::~WizardPage() = default;

// The base test is the worker only; pages with runs override it to add their run flag.
bool WizardPage::IsBusy() const {
    return m_bridge->WorkerAlive();
}

void WizardPage::AddBanner() {
    auto *banner = new QLabel;
    banner->setPixmap(toolkit::LoadImage(IDB_HEADER));
    Place(banner, -1, "IDB_HEADER", toolkit::DluRect(0, 0, 520, 49));
}

toolkit::MenuButton *WizardPage::AddHelpButton(int id, const char *name, const QRect &place) {
    m_btnHelp = Place(new toolkit::MenuButton(QString::fromLatin1(kHelpLook.text)), id, name, place);
    m_btnHelp->SetMenu(&m_menuHelp);
    ApplyLook(m_btnHelp, kHelpLook);
    connect(m_btnHelp, &toolkit::MenuButton::Chosen, this, &WizardPage::OnBnClickedHelp);
    return m_btnHelp;
}

toolkit::ImageButton *WizardPage::AddFrameButton(FrameButton which, int id, const char *name,
                                                 const QRect &place) {
    const FrameButtonLook *look = nullptr;
    toolkit::ImageButton **member = nullptr;
    // Next is the only case that leaves handler null, so nothing is connected for it and each page
    // connects its own Next.
    void (WizardPage::*handler)() = nullptr;
    switch (which) {
    case FrameButton::Close:
        look = &kCloseLook;
        member = &m_btnClose;
        handler = &WizardPage::OnBnClickedClose;
        break;
    case FrameButton::Next:
        look = &kNextLook;
        member = &m_btnNext;
        break;
    case FrameButton::Back:
        look = &kBackLook;
        member = &m_btnBack;
        handler = &WizardPage::OnBnClickedBack;
        break;
    case FrameButton::Home:
        look = &kHomeLook;
        member = &m_btnHome;
        handler = &WizardPage::OnBnClickedHome;
        break;
    case FrameButton::Stop:
        look = &kStopLook;
        member = &m_btnStop;
        handler = &WizardPage::OnBnClickedStop;
        break;
    }
    auto *button = Place(new toolkit::ImageButton(QString::fromLatin1(look->text)), id, name, place);
    ApplyLook(button, *look);
    // Only Next skips this connect; the other four cases all set a handler.
    if (handler != nullptr) {
        connect(button, &QPushButton::clicked, this, handler);
    }
    *member = button;
    return button;
}

toolkit::IconButton *WizardPage::AddMinimizeButton(int id, const char *name, const QRect &place) {
    m_btnMinimize = Place(new toolkit::IconButton, id, name, place);
    SetUpCaptionButton(m_btnMinimize, kIconCaptionMinimizeIn, kIconCaptionMinimizeOut,
                       QStringLiteral("Minimize the application"));
    connect(m_btnMinimize, &QAbstractButton::clicked, this, &WizardPage::OnBnClickedMinimize);
    return m_btnMinimize;
}

toolkit::IconButton *WizardPage::AddCaptionCloseButton(int id, const char *name, const QRect &place) {
    m_btnCaptionClose = Place(new toolkit::IconButton, id, name, place);
    SetUpCaptionButton(m_btnCaptionClose, kIconCaptionCloseIn, kIconCaptionCloseOut,
                       QStringLiteral("Close the application"));
    connect(m_btnCaptionClose, &QAbstractButton::clicked, this, &WizardPage::OnBnClickedClose);
    return m_btnCaptionClose;
}

void WizardPage::SetPageTitle() {
    setWindowTitle(toolkit::kProductTitle);
    setWindowIcon(QIcon(toolkit::LoadImage(IDR_MAINFRAME)));
}

void WizardPage::RemoveWorkFolder() {
    // The folder is cleaned later, when the event loop is idle, not during the click that asked
    // for it.
    toolkit::RunWhenIdle([] { CleanTempWorkFolder(); });
}

void WizardPage::OnBnClickedHelp() {
    // The menu result is the data of the chosen action; any value other than the two ids does
    // nothing.
    switch (m_btnHelp->m_nMenuResult) {
    case ID_MENU_HELP:
        theApp.ShowHelpFile();
        break;
    case ID_MENU_ABOUT:
        theApp.ShowAboutBox();
        break;
    default:
        break;
    }
}

// Shows the wait notice and returns true while busy; otherwise returns false without any message.
bool WizardPage::RefusedWhileBusy() {
    if (!IsBusy()) {
        return false;
    }
    ShowInformation(this, QStringLiteral("Please wait while process is running."));
    return true;
}

void WizardPage::OnBnClickedClose() {
    if (RefusedWhileBusy()) {
        return;
    }
    // Only an explicit Yes continues; closing the box any other way keeps the application running.
    if (toolkit::ModalQueue::MessageBox(this, QStringLiteral("Do you want to close the application?"),
                                        toolkit::MB_YESNO | toolkit::MB_ICONQUESTION) != toolkit::IDYES) {
        return;
    }
    // The main page leaves the work folder alone.
    if (m_owner != nullptr) {
        RemoveWorkFolder();
    }
    // Quitting is also deferred to idle, so the work-folder cleanup queued just before runs first.
    toolkit::QuitWhenIdle();
}

void WizardPage::OnBnClickedMinimize() {
    showMinimized();
}

void WizardPage::OnBnClickedBack() {
    if (RefusedWhileBusy()) {
        return;
    }
    // Back is only given to pages with an owner; the owner pointer is used here without a null
    // test.
    RemoveWorkFolder();
    // The wizard stays where the user put it.
    m_owner->move(pos());
    m_owner->show();
    // The page object stays with its owner until the owner's next Next replaces it.
    hide();
}

void WizardPage::OnBnClickedHome() {
    if (RefusedWhileBusy()) {
        return;
    }
    RemoveWorkFolder();
    // Only hidden: this page and the ones between it and the main page stay as they are.
    hide();
    // Follows the owner chain to the page whose owner is null; from a third page that is third,
    // then second, then main.
    WizardPage *mainPage = this;
    while (mainPage->m_owner != nullptr) {
        mainPage = mainPage->m_owner;
    }
    mainPage->move(pos());
    mainPage->show();
}

void WizardPage::OnBnClickedStop() {
    // Stop acts only when the flag is exactly 1; with no run flagged it shows no question.
    if (theApp.m_bProcessRunning != 1) {
        return;
    }
    if (toolkit::ModalQueue::MessageBox(this, QStringLiteral("Do you want to stop the running process?"),
                                        toolkit::MB_YESNO | toolkit::MB_ICONQUESTION) == toolkit::IDYES) {
        // Clearing the flag is the whole stop request here; it is the flag the constructor gave to
        // the bridge.
        theApp.m_bProcessRunning = 0;
    }
}

void ShowInformation(QWidget *page, const QString &text) {
    toolkit::ModalQueue::MessageBox(page, text, toolkit::MB_OK | toolkit::MB_ICONINFORMATION);
}

void SetUpImageButton(toolkit::ImageButton *button, int normalImage, int hotImage, const QString &tooltip) {
    // False puts the picture on the left of the text.
    button->m_bRightImage = false;
    button->SetImage(normalImage, hotImage);
    button->SetTooltip(tooltip);
}

QRadioButton *MakeExclusiveRadio(const QString &text) {
    auto *radio = new QRadioButton(text);
    // Turning off auto-exclusivity keeps Qt from grouping the radio buttons that share a parent,
    // so each page unchecks the partner itself. ClickFocus means the button takes focus on a click
    // but not through Tab.
    radio->setAutoExclusive(false);
    radio->setFocusPolicy(Qt::ClickFocus);
    return radio;
}
