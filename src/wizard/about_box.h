#pragma once

#include "toolkit/buttons.h"
#include "toolkit/dialog.h"

// The About box (template 134): its background picture carries all of its text; OK ends it.
class CKorvanelAboutDlg : public toolkit::Dialog {
    Q_OBJECT
public:
    explicit CKorvanelAboutDlg(QWidget *owner = nullptr);
    ~CKorvanelAboutDlg() override;

private:
    toolkit::ImageButton *m_btnOK = nullptr;
};
