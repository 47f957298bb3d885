/*
 * Lets a form run in a benchmark with nobody at the screen: each request is answered at once with
 * a fixed result, and no window, clock or system clipboard is touched. The two path strings steer
 * the file dialogs and are read afresh at each request, so they can change between calls.
 */
#pragma once

#include <string>

#include "desktop/desktop.h"

namespace bench {

// Answers the Open dialog with `openPath`, the Save dialog with `savePath`
// (cancelling it while that is empty), every question with No, and every
// other dialog with Cancel. Its printer prints nowhere.
class AnsweringDesktop : public desktop::Desktop {
public:
    std::string openPath;
    std::string savePath;
    class NoPrinter : public desktop::Printer {
    public:
        std::string DocName() const override { return ""; }
        void setDocName(const std::string&) override {}
        std::string FontName() const override { return "Courier"; }
        // The setters drop their value: after a font size of 20 is set, FontSize() still gives 12.
        void setFontName(const std::string&) override {}
        float FontSize() const override { return 12; }
        void setFontSize(float) override {}
        using Printer::Print;
        // Declaring this overload alone would hide the base's other Print overloads, hence the
        // using-declaration.
        files::Status Print(const std::string&, const std::string&) override {
            return files::Status::success();
        }
        files::Status NewPage() override { return files::Status::success(); }
        files::Status EndDoc() override { return files::Status::success(); }
        void KillDoc() override {}
    } noPrinter;

    int MsgBox(const std::string&, int, const std::string&) override { return desktop::msgbox::No; }
    desktop::DialogAnswer openFileDialog(QWidget*, const desktop::FileDialogRequest&,
                                         std::string& chosen) override {
        // Accepted even while openPath is empty, unlike the Save dialog, so set the path before
        // anything opens a file.
        chosen = openPath;
        return desktop::DialogAnswer::Accepted;
    }
    desktop::DialogAnswer saveFileDialog(QWidget*, const desktop::FileDialogRequest&,
                                         std::string& chosen) override {
        // On this path `chosen` keeps whatever the caller had in it.
        if (savePath.empty()) {
            return desktop::DialogAnswer::Cancelled;
        }
        chosen = savePath;
        return desktop::DialogAnswer::Accepted;
    }
    desktop::DialogAnswer printDialog(QWidget*) override {
        return desktop::DialogAnswer::Cancelled;
    }
    desktop::DialogAnswer fontDialog(QWidget*, desktop::FontChoice&) override {
        return desktop::DialogAnswer::Cancelled;
    }
    desktop::DialogAnswer colorDialog(QWidget*, int32_t&) override {
        return desktop::DialogAnswer::Cancelled;
    }
    // The reference is to a member, so it must not outlive this desktop.
    desktop::Printer& printer() override { return noPrinter; }
    desktop::DateTime now() override { return {}; }
    std::string monthName(int) override { return "January"; }
    void clipboardClear() override {}
    void clipboardSetText(const desktop::ClipboardText&) override {}
    // Text set earlier was dropped, so a paste after a copy gets a default-made value.
    desktop::ClipboardText clipboardGetText() override { return {}; }
};

}  // namespace bench
