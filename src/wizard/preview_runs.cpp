// The Standard and Advanced preview runs. Each works on the page's worker thread; every step on
// the page goes through the page's bridge and is done before the run goes on.

#include "app/application.h"
#include "app/run_prep.h"
#include "app/work_folder.h"
#include "document/document_reader.h"
#include "platform/folder.h"
#include "toolkit/browser_view.h"
#include "toolkit/controls.h"
#include "toolkit/file_names.h"
#include "toolkit/modal_queue.h"
#include "wizard/preview_page.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

const QString kPleaseWait = QStringLiteral("Please wait while process is running....");
const QString kAnalyzingCorruptFile = QStringLiteral("Analyzing corrupt file....");
const QString kImagesExtracting = QStringLiteral("Please wait while images are extracting..");
const QString kImagesDone = QStringLiteral("Image extraction done..");
const QString kCompleted = QStringLiteral("Repairing process completed successfully.");
const QString kStopped = QStringLiteral("Repairing process stopped.");
const QString kAborted = QStringLiteral("Repairing process aborted.");

// Opens the file at path (its bytes, which need not be UTF-8) for reading; QFile's own names are
// text and would lose such bytes.
bool OpenForReading(QFile &file, const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

QImage MakeThumbnail(const std::string &path) {
    QImage picture;
    {
        QFile file;
        QImageReader reader;
        if (OpenForReading(file, path)) {
            reader.setDevice(&file);
        }
        reader.setAutoTransform(false);
        // A picture whose full size would not fit the decoding limit is not decoded at all; one
        // that tells no size meets the same limit inside Qt's decoders (set by the page).
        const QSize declared = reader.size();
        const qint64 bytes = qint64(declared.width()) * declared.height() * 4;
        if (!declared.isValid() || bytes <= qint64(kDecodeLimitMb) * 1024 * 1024) {
            // Stretched to the square whatever its shape; formats that can decode small do so.
            reader.setScaledSize(QSize(kThumbnailSize, kThumbnailSize));
            picture = reader.read();
        }
    }
    QImage thumbnail(kThumbnailSize, kThumbnailSize, QImage::Format_ARGB32);
    thumbnail.fill(Qt::white);
    if (!picture.isNull()) {
        if (picture.size() != QSize(kThumbnailSize, kThumbnailSize)) {
            picture = picture.scaled(kThumbnailSize, kThumbnailSize, Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
        }
        QPainter painter(&thumbnail);
        painter.drawImage(0, 0, picture);
    }
    const QRgb black = qRgba(0, 0, 0, 255);
    for (int i = 0; i < kThumbnailSize; ++i) {
        thumbnail.setPixel(i, 0, black);
        thumbnail.setPixel(i, kThumbnailSize - 1, black);
        thumbnail.setPixel(0, i, black);
        thumbnail.setPixel(kThumbnailSize - 1, i, black);
    }
    // White is the list's mask colour: every white pixel shows the list behind it.
    for (int y = 0; y < kThumbnailSize; ++y) {
        auto *line = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
        for (int x = 0; x < kThumbnailSize; ++x) {
            if ((line[x] & 0x00FFFFFF) == 0x00FFFFFF) {
                line[x] = 0;
            }
        }
    }
    return thumbnail;
}

// The page as one run sees it: each call is one step on the page, done on the user-interface
// thread before the run goes on.
class PreviewRun {
public:
    explicit PreviewRun(CKorvanelFilePreviewDlg *page)
        : m_page(page), m_bridge(page->Bridge()), m_progress(m_bridge, *page->m_progress) {}

    platform::ProgressTarget *Progress() { return &m_progress; }

    void Ui(const std::function<void(CKorvanelFilePreviewDlg &)> &step) {
        m_bridge.Send([&] { step(*m_page); });
    }
    void Status(const QString &text) {
        Ui([&](CKorvanelFilePreviewDlg &p) { p.SetStatus(text); });
    }
    void Log(const QString &text) {
        Ui([&](CKorvanelFilePreviewDlg &p) { p.m_listLog->InsertItem(p.m_listLog->GetItemCount(), text); });
    }
    // Shows the file at path in the view. It is read here, whole, so that the folder may go right
    // after and the user-interface thread never waits for the disk; an HTML page is waited for
    // until the view shows it. false when the file cannot be read or the page never shows (the
    // page is going away).
    bool Navigate(const std::string &path) {
        const QString target = toolkit::DisplayPath(path);
        QFile file;
        if (!OpenForReading(file, path)) {
            return false;
        }
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return false;
        }
        file.close();
        auto shown = std::make_shared<std::promise<void>>();
        std::future<void> onShow = shown->get_future();
        bool wait = false;
        Ui([&](CKorvanelFilePreviewDlg &p) {
            toolkit::BrowserView *view = p.m_browser.View();
            if (view == nullptr) {
                return; // the page goes on without a view
            }
            view->Navigate(target, std::move(bytes));
            if (view->Loading()) {
                wait = true;
                QObject::connect(
                    view, &toolkit::BrowserView::PageShown, view, [shown] { shown->set_value(); },
                    Qt::SingleShotConnection);
            }
        });
        if (!wait) {
            return true;
        }
        shown.reset(); // the connection alone holds the promise: should the view go, it breaks
        while (onShow.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (m_bridge.IsClosing()) {
                return false;
            }
        }
        try {
            onShow.get();
            return true;
        } catch (const std::future_error &) {
            return false; // the view went first
        }
    }
    // The thumbnail procedure for one image; returns its label ("ImageN").
    QString AddThumbnail(const std::string &path) {
        const QImage thumbnail = MakeThumbnail(path);
        QString label;
        Ui([&](CKorvanelFilePreviewDlg &p) {
            label = QStringLiteral("Image%1").arg(p.m_listThumbnails->GetItemCount() + 1);
            p.m_listThumbnails->InsertItem(label, QPixmap::fromImage(thumbnail));
        });
        return label;
    }
    void BarPos(std::int64_t position) {
        Ui([&](CKorvanelFilePreviewDlg &p) { p.m_progress->SetPos(position); });
    }
    void Message(const QString &text) {
        Ui([&](CKorvanelFilePreviewDlg &p) {
            toolkit::ModalQueue::MessageBox(&p, text, toolkit::MB_OK | toolkit::MB_ICONINFORMATION);
        });
    }
    // The file the run is for; nothing (after telling the user) when it is no source file.
    std::optional<std::string> ValidSource() {
        const std::string source =
            m_bridge.Ask<std::string>([] { return theApp.m_strSourceFile; }, std::string());
        if (IsSourceFile(source)) {
            return source;
        }
        Message(QStringLiteral("Selected file is not valid.Please select another file to recover."));
        return std::nullopt;
    }
    // Whether the run has a work folder; when none can be made the user is told where and why, and
    // the run starts nothing.
    bool HasWorkFolder() {
        const std::string problem = WorkFolderProblem();
        if (problem.empty()) {
            return true;
        }
        Message(toolkit::DisplayPath(problem));
        return false;
    }

    // The page's buttons and flag while a run works, and its buttons once the run has ended.
    static void ShowBusy(CKorvanelFilePreviewDlg &p) {
        p.m_staticStatus->show();
        p.m_btnNext->hide();
        p.m_btnStop->show();
        theApp.m_bProcessRunning = 1;
    }
    // The progress page's animation stops with the run, whatever its end.
    static void ShowIdle(CKorvanelFilePreviewDlg &p) {
        p.ShowNextForStop();
        if (toolkit::BrowserView *view = p.m_browser.View()) {
            view->StopAnimation();
        }
    }

private:
    CKorvanelFilePreviewDlg *m_page;
    toolkit::UiBridge &m_bridge;
    toolkit::BridgeProgressTarget m_progress;
};

namespace {

bool Stopped() {
    return theApp.m_bProcessRunning.load() == 0;
}

} // namespace

int StandardPreviewThread(CKorvanelFilePreviewDlg *page) {
    PreviewRun run(page);
    const std::optional<std::string> valid = run.ValidSource();
    if (!valid || !run.HasWorkFolder()) {
        return 0;
    }
    const std::string &source = *valid;
    run.Ui([](CKorvanelFilePreviewDlg &p) {
        PreviewRun::ShowBusy(p);
        p.SetStatus(kPleaseWait);
    });
    std::unique_ptr<DocumentReader> reader;
    const auto failureEnd = [&] {
        reader.reset();
        run.Ui([](CKorvanelFilePreviewDlg &p) {
            PreviewRun::ShowIdle(p);
            p.m_progress->hide();
        });
        CleanTempWorkFolder();
        run.Ui([](CKorvanelFilePreviewDlg &p) {
            p.SetStatus(kAborted);
            theApp.m_bProcessRunning = 0;
        });
        return 0;
    };
    try {
        std::string progressPage;
        if (ExtractProgressPage(progressPage) == 1 && platform::Exists(progressPage)) {
            run.Navigate(progressPage);
        }
        const RunPaths paths = PrepareRun(RunKind::StandardPreview, source);
        run.Ui([](CKorvanelFilePreviewDlg &p) {
            p.m_progress->show();
            p.SetStatus(kAnalyzingCorruptFile);
        });
        UnpackSourceAndTemplate(source, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                                run.Progress(), theApp.m_bProcessRunning);
        if (SourceFolderExists(paths)) {
            std::vector<std::string> images;
            run.Status(kImagesExtracting);
            if (CollectImageFiles(paths.sourceFolder, images) != 0) {
                const auto count = static_cast<std::int64_t>(images.size());
                if (count > 0) {
                    run.Ui([](CKorvanelFilePreviewDlg &p) {
                        p.m_progress->SetPos(0);
                        p.m_progress->SetRange32(0, 100);
                    });
                    // Made to the end whatever the run flag says; the position is the image's index.
                    for (std::int64_t i = 0; i < count; ++i) {
                        run.AddThumbnail(images[static_cast<std::size_t>(i)]);
                        run.BarPos(i);
                    }
                }
                run.Ui([](CKorvanelFilePreviewDlg &p) {
                    p.SetStatus(kImagesDone);
                    p.m_progress->SetPos(100);
                });
            }
            reader = std::make_unique<DocumentReader>(theApp.m_bProcessRunning);
            reader->m_hWndProgress = run.Progress();
            run.Status(QStringLiteral("Scanning....(1/6)"));
            if (reader->OpenDocument(GetDocumentPath(paths)) != 1 || !reader->HasBodyStart()) {
                return failureEnd();
            }
            run.Status(QStringLiteral("Analyzing....(2/6)"));
            reader->ScanBodyMarkers();
            run.Status(QStringLiteral("Preparing....(3/6)"));
            reader->DropTableInnerMarkers();
            run.Status(QStringLiteral("Extracting....(4/6)"));
            reader->ExtractRuns();
            run.Status(QStringLiteral("Writing data ....(5/6)"));
            const std::string htmlPath = paths.sourceFolder + "output.html";
            run.Status(QStringLiteral("Verifying data ....(6/6)"));
            reader->WriteHtmlPreview(htmlPath);
            // A page cut short is no recovery to show; one whole is read before the work folder
            // goes, and the end is told once the view shows it.
            if (reader->LastHtmlStatus() != DocumentReader::HtmlStatus::Ok || !run.Navigate(htmlPath)) {
                return failureEnd();
            }
            run.Status(Stopped() ? kStopped : kCompleted);
            reader->ReleaseBuffers();
            reader->Close();
            reader.reset();
        }
        run.Ui([](CKorvanelFilePreviewDlg &p) {
            PreviewRun::ShowIdle(p);
            p.m_progress->SetPos(0);
            p.m_progress->hide();
        });
        CleanTempWorkFolder();
        theApp.m_bProcessRunning = 0;
        return 1;
    } catch (...) {
        // A failure of the system (memory, files) ends the run as one that could not go on.
        return failureEnd();
    }
}

int AdvancedPreviewThread(CKorvanelFilePreviewDlg *page) {
    PreviewRun run(page);
    const std::optional<std::string> valid = run.ValidSource();
    if (!valid || !run.HasWorkFolder()) {
        return 0;
    }
    const std::string &source = *valid;
    run.Ui(PreviewRun::ShowBusy);
    run.Log(QStringLiteral("Recovery process starts..."));
    std::unique_ptr<DocumentReader> reader;
    const auto failureEnd = [&] {
        reader.reset();
        run.Ui([](CKorvanelFilePreviewDlg &p) {
            PreviewRun::ShowIdle(p);
            p.m_progress->hide();
            p.SetStatus(kAborted);
        });
        CleanTempWorkFolder();
        theApp.m_bProcessRunning = 0;
        return 0;
    };
    try {
        const RunPaths paths = PrepareRun(RunKind::AdvancedPreview, source);
        run.Ui([](CKorvanelFilePreviewDlg &p) {
            p.m_progress->show();
            p.SetStatus(kAnalyzingCorruptFile);
        });
        UnpackSourceAndTemplate(source, paths.templatePackage, paths.sourceFolder, paths.templateFolder,
                                run.Progress(), theApp.m_bProcessRunning);
        run.Log(QStringLiteral("Recovering images from file..."));
        if (!SourceFolderExists(paths)) {
            run.Ui([](CKorvanelFilePreviewDlg &p) {
                p.m_staticStatus->hide();
                PreviewRun::ShowIdle(p);
                p.m_listLog->InsertItem(p.m_listLog->GetItemCount(),
                                        QStringLiteral("No data to recover,please select standard mode to "
                                                       "recover the data."));
            });
            CleanTempWorkFolder();
            theApp.m_bProcessRunning = 0;
            return 0;
        }
        std::vector<std::string> images;
        run.Status(kImagesExtracting);
        const int collected = CollectImageFiles(paths.sourceFolder, images);
        const auto count = static_cast<std::int64_t>(images.size());
        if (collected != 0 && count > 0) {
            run.Ui([count](CKorvanelFilePreviewDlg &p) {
                p.m_progress->show();
                p.m_progress->SetPos(0);
                p.m_progress->SetRange32(0, count);
            });
            for (std::int64_t i = 0; i < count; ++i) {
                if (Stopped()) {
                    break;
                }
                const QString label = run.AddThumbnail(images[static_cast<std::size_t>(i)]);
                run.Log(label + QStringLiteral(" recovered..."));
                run.BarPos(i);
            }
            run.Ui([count](CKorvanelFilePreviewDlg &p) {
                p.m_progress->SetPos(count);
                p.SetStatus(kImagesDone);
                p.m_progress->hide();
            });
        }
        reader = std::make_unique<DocumentReader>(theApp.m_bProcessRunning);
        reader->m_hWndProgress = run.Progress();
        run.Status(QStringLiteral("Scanning....(1/6)"));
        if (reader->OpenDocument(GetDocumentPath(paths)) != 1 || !reader->HasBodyStart()) {
            return failureEnd();
        }
        run.Status(QStringLiteral("Analyzing....(2/6)"));
        reader->ScanBodyMarkers();
        run.Status(QStringLiteral("Preparing....(3/6)"));
        reader->DropTableInnerMarkers();
        run.Status(QStringLiteral("Extracting....(4/6)"));
        const bool rebuilt = reader->RebuildDocumentXml(paths.sourceFolder, paths.templateFolder) == 1 &&
                             reader->LastRebuildStatus() == DocumentReader::RebuildStatus::Ok;
        reader->Close();
        if (!rebuilt) {
            return failureEnd();
        }
        const std::string trialPackage = GetTrialPackagePath(paths);
        run.Status(QStringLiteral("Writing data ....(5/6)"));
        run.Status(QStringLiteral("Verifying data ....(6/6)"));
        reader->ZipFolderToFile(trialPackage, paths.templateFolder);
        // A package not written whole is no recovery either.
        if (reader->LastZipStatus() != DocumentReader::ZipStatus::Ok) {
            return failureEnd();
        }
        reader.reset();
        const QString end = Stopped() ? kStopped : kCompleted;
        run.Ui([&end](CKorvanelFilePreviewDlg &p) {
            p.SetStatus(end);
            p.m_listLog->InsertItem(p.m_listLog->GetItemCount(), end);
            PreviewRun::ShowIdle(p);
        });
        CleanTempWorkFolder();
        theApp.m_bProcessRunning = 0;
        return 1;
    } catch (...) {
        return failureEnd();
    }
}
