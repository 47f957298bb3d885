/*
 * Runs the desktop's dialogs for a window and turns their answers into success or failure. Each
 * Show method passes the owner window to the desktop and puts the answer through finish. Choices
 * arrive in locals and reach the properties only on acceptance, so a dialog that fails leaves the
 * properties as they were.
 */
#include "toolkit/commondialog.h"

namespace toolkit {

using desktop::DialogAnswer;
using desktop::FileDialogRequest;
using desktop::FontChoice;

bool CommonDialog::finish(DialogAnswer answer) {
    if (answer == DialogAnswer::Accepted) {
        return true;
    }
    // A dialog that could not be shown fails whatever CancelError says.
    return answer == DialogAnswer::Cancelled && !CancelError;
}

bool CommonDialog::ShowOpen() {
    const FileDialogRequest request{Filter, FileName, false};
    std::string chosen;
    const DialogAnswer answer = desktop_.openFileDialog(owner_, request, chosen);
    if (answer == DialogAnswer::Accepted) {
        FileName = chosen;
    } else if (answer == DialogAnswer::Cancelled && !CancelError) {
        FileName.clear();
    }
    return finish(answer);
}

bool CommonDialog::ShowSave() {
    // Flags is tested as a bit set, so other bits do not matter: 6 asks before overwriting, 4 does
    // not.
    const FileDialogRequest request{Filter, FileName, (Flags & OverwritePrompt) != 0};
    std::string chosen;
    const DialogAnswer answer = desktop_.saveFileDialog(owner_, request, chosen);
    if (answer == DialogAnswer::Accepted) {
        FileName = chosen;
    } else if (answer == DialogAnswer::Cancelled && !CancelError) {
        // finish returns true for this Cancel too, so the empty name is what tells it from a
        // choice.
        FileName.clear();
    }
    return finish(answer);
}

bool CommonDialog::ShowPrinter() {
    return finish(desktop_.printDialog(owner_));
}

bool CommonDialog::ShowFont() {
    // The dialog starts from the current font and works on this copy.
    FontChoice chosen{FontName, FontSize, FontBold, FontItalic};
    const DialogAnswer answer = desktop_.fontDialog(owner_, chosen);
    if (answer == DialogAnswer::Accepted) {
        FontName = chosen.name;
        FontSize = chosen.size;
        FontBold = chosen.bold;
        FontItalic = chosen.italic;
    } else if (answer == DialogAnswer::Cancelled && !CancelError) {
        FontName.clear();
    }
    return finish(answer);
}

bool CommonDialog::ShowColor() {
    int32_t chosen = Color;
    const DialogAnswer answer = desktop_.colorDialog(owner_, chosen);
    if (answer == DialogAnswer::Accepted) {
        Color = chosen;
    }
    return finish(answer);
}

}  // namespace toolkit
