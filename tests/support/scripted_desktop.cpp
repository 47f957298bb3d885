/*
 * Plays back a test's queued answers in place of real dialogs, printer and clipboard, and keeps a
 * record the test can inspect afterwards. A dialog call first records itself, then takes the front
 * of its own queue, so answers must be queued in the order that kind of dialog comes up; order
 * between different kinds is not checked. The printer has no queue: its steps succeed until a
 * chosen count is reached. Clipboard calls share three fields that a test can also set directly.
 */
#include "scripted_desktop.h"

#include <gtest/gtest.h>

namespace desktop {

void ScriptedDesktop::RecordingPrinter::setFontName(const std::string& name) {
    fontName_ = name;
    steps.push_back("FontName=" + name);
}

void ScriptedDesktop::RecordingPrinter::setFontSize(float points) {
    fontSize_ = points;
    // std::to_string writes six decimals, so 12 points is recorded as "FontSize=12.000000". Font
    // changes bypass step(), so they neither fail nor count towards failAtStep.
    steps.push_back("FontSize=" + std::to_string(points));
}

Status ScriptedDesktop::RecordingPrinter::step(std::string what) {
    // With failAtStep 1, the first call compares 0 and succeeds, the second compares 1 and fails,
    // as do those after it. A negative failAtStep short-circuits the test, leaving the count where
    // it is.
    if (failAtStep >= 0 && stepCount_++ >= failAtStep) {
        steps.push_back("failed " + what);
        return Status::failure(failReason);
    }
    steps.push_back(std::move(what));
    return Status::success();
}

Status ScriptedDesktop::RecordingPrinter::Print(const std::string& text, const std::string&) {
    return step("Print:" + text);
}

Status ScriptedDesktop::RecordingPrinter::NewPage() {
    return step("NewPage");
}

Status ScriptedDesktop::RecordingPrinter::EndDoc() {
    return step("EndDoc");
}

void ScriptedDesktop::RecordingPrinter::KillDoc() {
    // Recorded directly, so it still shows up after the printer has begun to fail.
    steps.push_back("KillDoc");
}

bool ScriptedDesktop::allAnswersUsed() const {
    return msgBoxAnswers.empty() && fileAnswers.empty() && printAnswers.empty() &&
           fontAnswers.empty() && colorAnswers.empty();
}

int ScriptedDesktop::MsgBox(const std::string& prompt, int buttons, const std::string& title) {
    MsgBoxCall call{prompt, buttons, title};
    msgBoxes.push_back(call);
    if (onMsgBox) {
        // Runs before the queue is looked at, so the hook may still queue the answer. It gets the
        // local copy, which stays valid if a nested message box makes msgBoxes reallocate.
        onMsgBox(call);
    }
    if (msgBoxAnswers.empty()) {
        ADD_FAILURE() << "unexpected message box \"" << prompt << "\" titled \"" << title << "\"";
        // The whole value is compared, so buttons combined with any other flag get Ok.
        return buttons == msgbox::YesNo      ? msgbox::No
               : buttons == msgbox::OkCancel ? msgbox::Cancel
                                             : msgbox::Ok;
    }
    int answer = msgBoxAnswers.front();
    msgBoxAnswers.pop_front();
    return answer;
}

DialogAnswer ScriptedDesktop::fileDialog(bool save, const FileDialogRequest& request,
                                         std::string& chosenPath) {
    fileDialogs.push_back({save, request});
    if (fileAnswers.empty()) {
        ADD_FAILURE() << "unexpected " << (save ? "Save" : "Open") << " dialog";
        return DialogAnswer::Cancelled;
    }
    FileAnswer a = fileAnswers.front();
    fileAnswers.pop_front();
    // A cancelled dialog leaves the caller's chosenPath as it was, even if the queued answer holds
    // a path.
    if (a.answer == DialogAnswer::Accepted) {
        chosenPath = a.path;
    }
    return a.answer;
}

DialogAnswer ScriptedDesktop::openFileDialog(QWidget*, const FileDialogRequest& request,
                                             std::string& chosenPath) {
    return fileDialog(false, request, chosenPath);
}

DialogAnswer ScriptedDesktop::saveFileDialog(QWidget*, const FileDialogRequest& request,
                                             std::string& chosenPath) {
    return fileDialog(true, request, chosenPath);
}

DialogAnswer ScriptedDesktop::printDialog(QWidget*) {
    ++printDialogs;
    // Noted before the queue is checked, so the names stay in step with printDialogs even when no
    // answer is left.
    printDialogDocNames.push_back(recordingPrinter.docName);
    if (printAnswers.empty()) {
        ADD_FAILURE() << "unexpected Print dialog";
        return DialogAnswer::Cancelled;
    }
    DialogAnswer a = printAnswers.front();
    printAnswers.pop_front();
    return a;
}

DialogAnswer ScriptedDesktop::fontDialog(QWidget*, FontChoice& chosen) {
    ++fontDialogs;
    if (fontAnswers.empty()) {
        ADD_FAILURE() << "unexpected Font dialog";
        return DialogAnswer::Cancelled;
    }
    FontAnswer a = fontAnswers.front();
    fontAnswers.pop_front();
    if (a.answer == DialogAnswer::Accepted) {
        chosen = a.font;
    }
    return a.answer;
}

DialogAnswer ScriptedDesktop::colorDialog(QWidget*, int32_t& chosenColor) {
    ++colorDialogs;
    if (colorAnswers.empty()) {
        ADD_FAILURE() << "unexpected Color dialog";
        return DialogAnswer::Cancelled;
    }
    ColorAnswer a = colorAnswers.front();
    colorAnswers.pop_front();
    if (a.answer == DialogAnswer::Accepted) {
        chosenColor = a.color;
    }
    return a.answer;
}

std::string ScriptedDesktop::monthName(int month) {
    // Months count from 1. Month 0 wraps to a huge index, and at() throws instead of reading
    // outside the list.
    return months.at(static_cast<std::size_t>(month - 1));
}

void ScriptedDesktop::clipboardClear() {
    clipboard.clear();
    clipboardCharset = "UTF-8";
    clipboardHasText = false;
}

void ScriptedDesktop::clipboardSetText(const ClipboardText& text) {
    clipboard = text.allBytes().bytes();
    clipboardCharset = text.charset;
    // Kept apart from the bytes so that an empty text that was set differs from a cleared
    // clipboard.
    clipboardHasText = true;
}

ClipboardText ScriptedDesktop::clipboardGetText() {
    if (!clipboardHasText) {
        return {};
    }
    return {clipboard, clipboardCharset};
}

}  // namespace desktop
