#pragma once

#include "toolkit/browser_view.h"
#include "wizard/save_page.h"
#include "wizard/wizard_page.h"

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <string>

namespace toolkit {
class IconListCtrl;
class ListCtrl;
class ProgressCtrl;
class StaticCtrl;
} // namespace toolkit

// The preview page (template 131): opened by the recovery-mode page for one file, it starts the
// preview run of the chosen mode at once and shows what the run recovers: thumbnails of the
// package's images on the right and, on the left, the HTML preview in the browser view (Standard)
// or the run's log (Advanced), with a status line and a progress bar. Next opens the save page.
class CKorvanelFilePreviewDlg : public WizardPage {
    Q_OBJECT
public:
    explicit CKorvanelFilePreviewDlg(WizardPage *owner);
    ~CKorvanelFilePreviewDlg() override;

    // Busy while the run is flagged or its worker still lives.
    bool IsBusy() const override;

    // The two progress messages of the unpack and of the document reader.
    void OnProgressRange(std::uint64_t wParam, std::int64_t lParam);
    void OnProgressPos(std::uint64_t wParam);
    void OnBnClickedNext();

    toolkit::BrowserView *BrowserView() const { return m_browser.View(); }
    // The save page made by the last Next; null until the first.
    CKorvanelSaveFilesDlg *SaveFilesPage() const { return m_pSaveFilesDlg.data(); }

signals:
    // The status line got text (the run's steps, in order).
    void StatusChanged(const QString &text);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class PreviewRun;
    friend int StandardPreviewThread(CKorvanelFilePreviewDlg *page);
    friend int AdvancedPreviewThread(CKorvanelFilePreviewDlg *page);

    void OnInitDialog();
    void StartRun();
    void SetStatus(const QString &text);
    // Next in Stop's place once the run has ended, with Stop's focus if it had it.
    void ShowNextForStop();

    toolkit::SimpleBrowser m_browser;
    toolkit::IconListCtrl *m_listThumbnails = nullptr;
    toolkit::ProgressCtrl *m_progress = nullptr;
    toolkit::StaticCtrl *m_staticStatus = nullptr;
    toolkit::ListCtrl *m_listLog = nullptr;
    QPointer<CKorvanelSaveFilesDlg> m_pSaveFilesDlg;
};

// The preview runs, on the page's worker thread; each returns its exit code (1 or 0).
int StandardPreviewThread(CKorvanelFilePreviewDlg *page);
int AdvancedPreviewThread(CKorvanelFilePreviewDlg *page);

// A crafted image may declare any size: thumbnails decode none above this many megabytes.
constexpr int kDecodeLimitMb = 128;
// The side of a thumbnail, in pixels.
constexpr int kThumbnailSize = 200;

// The thumbnail of one image file: 200 x 200 pixels whatever the picture's shape, a one-pixel black
// frame, over white, with white transparent. A file that cannot be decoded within the decoding
// limit gives the frame alone. Any thread.
QImage MakeThumbnail(const std::string &path);
