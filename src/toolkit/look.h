#pragma once

class QApplication;

namespace toolkit {

// The program's "black" look for every page and message box: the Fusion style, a dark palette
// with silver text and amber highlights, and a style sheet for the controls. Sets the dialog font.
void ApplyBlackLook(QApplication &application);

} // namespace toolkit
