/*
 * Builds the About dialog: a window of fixed dialog-unit size whose background label carries a
 * loaded picture, with an OK image button on top that accepts the dialog.
 */
#include "wizard/about_box.h"

#include "toolkit/dialog_units.h"
#include "toolkit/images.h"
#include "toolkit/modal_queue.h"
#include "wizard/resource_ids.h"

#include <QLabel>

using toolkit::DluRect;

CKorvanelAboutDlg::CKorvanelAboutDlg(QWidget *owner)
    : toolkit::Dialog("IDD_ABOUTBOX", 220, 124, Frame::AboutBox, owner) {
    // Application-modal, so every other window of the program is blocked while the box is open.
    setWindowModality(Qt::ApplicationModal);
    auto *background = new QLabel;
    background->setPixmap(toolkit::LoadImage(IDB_ABOUT_BACKGROUND));
    Place(background, -1, "IDB_ABOUT_BACKGROUND", DluRect(0, 0, 220, 124));
    m_btnOK =
        Place(new toolkit::ImageButton(QStringLiteral("OK")), toolkit::IDOK, "IDOK", DluRect(94, 97, 50, 14));
    m_btnOK->m_bRightImage = false;
    m_btnOK->SetTooltip(QStringLiteral("OK"));
    m_btnOK->SetImage(kImageOk);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

CKorvanelAboutDlg::~CKorvanelAboutDlg() = default;
