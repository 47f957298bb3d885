#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace desktop {

using files::Status;

// A Desktop that tests script: every answer is queued beforehand, every call is
// recorded. A call with no answer queued fails the test and gets the answer
// that changes least (Cancel, No, a cancelled dialog).
class ScriptedDesktop : public Desktop {
public:
    struct MsgBoxCall {
        std::string prompt;
        int buttons;
        std::string title;
    };
    struct FileDialogCall {
        bool save;
        FileDialogRequest request;
    };
    struct FileAnswer {
        DialogAnswer answer;
        std::string path;
    };
    struct FontAnswer {
        DialogAnswer answer;
        FontChoice font;
    };
    struct ColorAnswer {
        DialogAnswer answer;
        int32_t color;
    };

    // A printer that records what it is asked to do, one string a step:
    // "FontName=...", "FontSize=...", "Print:<text>", "NewPage", "EndDoc", "KillDoc".
    class RecordingPrinter : public Printer {
    public:
        std::vector<std::string> steps;
        // Fail every step from the n-th on, counting the printer's steps from its
        // first (0 = the first), with this reason.
        int failAtStep = -1;
        std::string failReason = "Printer is offline";

        // Not a step: the name is set before the Print dialog, job or none.
        std::string docName;

        std::string DocName() const override { return docName; }
        void setDocName(const std::string& name) override { docName = name; }
        std::string FontName() const override { return fontName_; }
        void setFontName(const std::string& name) override;
        float FontSize() const override { return fontSize_; }
        void setFontSize(float points) override;
        using Printer::Print;
        Status Print(const std::string& text, const std::string& charset) override;
        Status NewPage() override;
        Status EndDoc() override;
        void KillDoc() override;

    private:
        Status step(std::string what);
        std::string fontName_ = "Courier";
        float fontSize_ = 12;
        int stepCount_ = 0;
    };

    // Answers, consumed in order.
    std::deque<int> msgBoxAnswers;
    std::deque<FileAnswer> fileAnswers;
    std::deque<DialogAnswer> printAnswers;
    std::deque<FontAnswer> fontAnswers;
    std::deque<ColorAnswer> colorAnswers;

    // What was asked.
    std::vector<MsgBoxCall> msgBoxes;
    std::vector<FileDialogCall> fileDialogs;
    int printDialogs = 0;
    // The printer's document name as each Print dialog came up.
    std::vector<std::string> printDialogDocNames;
    int fontDialogs = 0;
    int colorDialogs = 0;

    // Runs at each message box before it is answered (to look at the state a
    // person would see then).
    std::function<void(const MsgBoxCall&)> onMsgBox;

    RecordingPrinter recordingPrinter;
    DateTime clock{2024, 3, 7, 21, 5, 3};
    std::vector<std::string> months{"January",   "February", "March",    "April",
                                    "May",       "June",     "July",     "August",
                                    "September", "October",  "November", "December"};
    // The clipboard's text: its bytes and their character set.
    std::string clipboard;
    std::string clipboardCharset = "UTF-8";
    bool clipboardHasText = false;

    // Every queued answer was used.
    bool allAnswersUsed() const;

    int MsgBox(const std::string& prompt, int buttons, const std::string& title) override;
    DialogAnswer openFileDialog(QWidget* owner, const FileDialogRequest& request,
                                std::string& chosenPath) override;
    DialogAnswer saveFileDialog(QWidget* owner, const FileDialogRequest& request,
                                std::string& chosenPath) override;
    DialogAnswer printDialog(QWidget* owner) override;
    DialogAnswer fontDialog(QWidget* owner, FontChoice& chosen) override;
    DialogAnswer colorDialog(QWidget* owner, int32_t& chosenColor) override;
    Printer& printer() override { return recordingPrinter; }
    DateTime now() override { return clock; }
    std::string monthName(int month) override;
    void clipboardClear() override;
    void clipboardSetText(const ClipboardText& text) override;
    ClipboardText clipboardGetText() override;

private:
    DialogAnswer fileDialog(bool save, const FileDialogRequest& request, std::string& chosenPath);
};

}  // namespace desktop
