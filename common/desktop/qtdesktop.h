#pragma once

#include <memory>
#include <string>

#include "desktop/desktop.h"

class QLocale;

namespace desktop {

// The Desktop of a running program: Qt's message boxes and dialogs, the Qt
// printer (the one chosen in the Print dialog, a PDF file included), the system
// clock and locale, and the system clipboard.

// A month's full name (1..12) in `locale`, as the date stamp writes it.
std::string monthNameIn(const QLocale& locale, int month);

class QtDesktop : public Desktop {
public:
    QtDesktop();
    ~QtDesktop() override;

    int MsgBox(const std::string& prompt, int buttons, const std::string& title) override;
    DialogAnswer openFileDialog(QWidget* owner, const FileDialogRequest& request,
                                std::string& chosenPath) override;
    DialogAnswer saveFileDialog(QWidget* owner, const FileDialogRequest& request,
                                std::string& chosenPath) override;
    DialogAnswer printDialog(QWidget* owner) override;
    DialogAnswer fontDialog(QWidget* owner, FontChoice& chosen) override;
    DialogAnswer colorDialog(QWidget* owner, int32_t& chosenColor) override;
    Printer& printer() override;
    DateTime now() override;
    std::string monthName(int month) override;
    void clipboardClear() override;
    void clipboardSetText(const ClipboardText& text) override;
    ClipboardText clipboardGetText() override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace desktop
