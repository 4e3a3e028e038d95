/*
 * Gives the whole application the program's dark look in one call. It sets three layers: the
 * Fusion style, a palette, and the application font, then a style sheet that restyles the widget
 * types it names. The sheet applies application-wide, so message boxes and file dialogs follow it
 * too. Its "#client" rule matches the objectName that Dialog gives its client area. That area is
 * made transparent so the dialog's gradient shows through.
 */
#include "toolkit/look.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace toolkit {
namespace {

// Dark gradients with amber for what the mouse is over, in the manner of the classic black
// office look.
const char *const kStyleSheet = R"(
QDialog, QMessageBox, QFileDialog { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
    stop:0 #3b3d41, stop:1 #1f2023); }
#client { background: transparent; }
QGroupBox { border: 1px solid #5d6066; border-radius: 3px; margin-top: 6px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #f0c060; }
QPushButton { color: #f2f2f2; border: 1px solid #111214; border-radius: 3px; padding: 2px 6px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6a6d73, stop:0.45 #45474c,
    stop:0.5 #34363a, stop:1 #25262a); }
QPushButton:hover { border-color: #b5822a; color: #ffffff;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8a7a55, stop:0.45 #6c5a32,
    stop:0.5 #5a4520, stop:1 #443214); }
QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f0a030,
    stop:1 #b56a10); color: #101010; }
QPushButton:disabled { color: #85878c; }
QPushButton:focus { border-color: #d99a32; }
QLineEdit { background: #f4f4f4; color: #101010; border: 1px solid #15161a; padding: 1px 3px;
    selection-background-color: #f0a030; }
QLineEdit:disabled { background: #8d9096; color: #3a3a3a; }
QRadioButton, QCheckBox, QLabel { color: #eeeeee; background: transparent; }
QRadioButton:disabled, QCheckBox:disabled { color: #8d9096; }
QRadioButton { spacing: 3px; }
QRadioButton::indicator { width: 11px; height: 11px; border-radius: 6px; border: 1px solid #101113;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d8d9dc, stop:1 #ffffff); }
QRadioButton::indicator:hover { border-color: #d99a32; }
QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.45,
    fy:0.4, stop:0 #ffe2a0, stop:0.35 #e08a18, stop:0.45 #a85c08, stop:0.55 #ffffff, stop:1 #d8d9dc); }
QCheckBox { spacing: 3px; }
QCheckBox::indicator { width: 11px; height: 11px; border: 1px solid #101113; border-radius: 1px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d8d9dc, stop:1 #ffffff); }
QCheckBox::indicator:hover { border-color: #d99a32; }
QCheckBox::indicator:checked { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #ffd27a,
    stop:0.5 #f0a030, stop:1 #c27415); border-color: #5a3a08; }
QProgressBar { border: 1px solid #121316; border-radius: 2px; background: #2a2b2f; }
QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffd27a,
    stop:0.5 #f0a030, stop:1 #c27415); }
QTreeView, QListView { background: #f7f7f7; color: #101010; border: 1px solid #15161a;
    alternate-background-color: #eceef2; selection-background-color: #f6c873;
    selection-color: #101010; }
QHeaderView::section { color: #f2f2f2; padding: 2px 4px; border: 0; border-right: 1px solid #15161a;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5d6066, stop:1 #2b2c30); }
QToolTip { color: #101010; background: #fdf3d6; border: 1px solid #76705a; }
QMenu { background: #2c2d31; color: #f0f0f0; border: 1px solid #111214; }
QMenu::item { padding: 4px 24px 4px 16px; }
QMenu::item:selected { background: #f0a030; color: #101010; }
)";

// A dark window with light input fields. Base and Text are light and dark, while Window and
// WindowText are the reverse. setColor without a group sets every color group, and the three
// Disabled calls at the end then override only those roles.
QPalette BlackPalette() {
    QPalette p;
    const QColor window(0x2f, 0x31, 0x35);
    const QColor text(0xee, 0xee, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0xf4, 0xf4, 0xf4));
    p.setColor(QPalette::AlternateBase, QColor(0xe6, 0xe8, 0xec));
    p.setColor(QPalette::Text, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3c, 0x41));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0xf0, 0xa0, 0x30));
    p.setColor(QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::ToolTipBase, QColor(0xfd, 0xf3, 0xd6));
    p.setColor(QPalette::ToolTipText, QColor(0x10, 0x10, 0x10));
    // Dialog::paintEvent draws its one-pixel border in the Shadow colour.
    p.setColor(QPalette::Shadow, QColor(0x0c, 0x0c, 0x0e));
    p.setColor(QPalette::Link, QColor(0xf0, 0xc0, 0x60));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8d, 0x90, 0x96));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8d, 0x90, 0x96));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x50, 0x50, 0x50));
    return p;
}

} // namespace

void ApplyBlackLook(QApplication &application) {
    // Fusion draws from the palette, so the palette set next governs whatever the style sheet
    // leaves alone.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(BlackPalette());
    // The 8-point shell dialog font, in the sans face every machine here has.
    // Semi-condensed: the templates were laid out for a narrower face than DejaVu Sans.
    QFont font(QStringLiteral("DejaVu Sans"));
    // The size is in points, so its pixel size follows the screen's dpi, whereas DluToPixelX and
    // DluToPixelY in dialog_units.h assume 96 dpi.
    font.setPointSize(8);
    font.setStretch(QFont::SemiCondensed);
    application.setFont(font);
    // The style sheet is set last. It takes precedence over the palette for the properties it
    // gives each selector.
    application.setStyleSheet(QString::fromLatin1(kStyleSheet));
}

} // namespace toolkit
