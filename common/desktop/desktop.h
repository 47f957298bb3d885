#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/status.h"
#include "text/stretch.h"

class QWidget;

namespace desktop {

// Message box buttons and answers.
namespace msgbox {
inline constexpr int OkOnly = 0;
inline constexpr int OkCancel = 1;
inline constexpr int YesNo = 4;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace msgbox

enum class DialogAnswer { Accepted, Cancelled, Failed };

struct FileDialogRequest {
    std::string filter;             // "description|patterns|description|patterns..."
    std::string initialName;        // offered as the starting name
    bool confirmOverwrite = false;  // Save: ask before accepting an existing file
};

struct FontChoice {
    std::string name;
    float size = 0;
    bool bold = false;
    bool italic = false;
};

// A text for the clipboard as a document holds it: its bytes, line ends
// included, and the character set they are in ("UTF-8" or "windows-1252").
// A selection put there stays where it lies in its document (`stretch`, in
// place of `bytes`), so that a copy costs nothing until someone pastes it.
struct ClipboardText {
    ClipboardText() = default;
    ClipboardText(std::string own, std::string set = "UTF-8")
        : bytes(std::move(own)), charset(std::move(set)) {}
    ClipboardText(text::Stretch selection, std::string set)
        : charset(std::move(set)), stretch(std::move(selection)) {}

    // The bytes, wherever they are.
    text::Stretch allBytes() const { return stretch.empty() ? text::Stretch(bytes) : stretch; }

    std::string bytes;
    std::string charset = "UTF-8";
    text::Stretch stretch;
};

struct DateTime {
    int year = 0, month = 1, day = 1;  // month 1..12
    int hour = 0, minute = 0, second = 0;
};

// The printer as the programs see it. A job starts with the first Print or
// NewPage and ends with EndDoc; KillDoc abandons it so nothing stays queued.
// EndDoc succeeds only when the whole job reached the printer or its file; a
// job that fails leaves no partial file.
class Printer {
public:
    virtual ~Printer() = default;
    // The document's name, set before the Print dialog: the job's title, and
    // the file name offered for a printout to a file ("<name>.pdf").
    virtual std::string DocName() const = 0;
    virtual void setDocName(const std::string& name) = 0;
    virtual std::string FontName() const = 0;
    virtual void setFontName(const std::string& name) = 0;
    virtual float FontSize() const = 0;
    virtual void setFontSize(float points) = 0;
    // Prints `text` (bytes in `charset`, "UTF-8" or "windows-1252" as a text
    // box's Charset() names it, lines separated by CR LF) and a line end.
    virtual files::Status Print(const std::string& text, const std::string& charset) = 0;
    // A text of the program's own, in UTF-8.
    files::Status Print(const std::string& text) { return Print(text, "UTF-8"); }
    // The same for a text given in pieces, one after another (as a text box
    // gives its text), so that a big document is printed from where it lies.
    virtual files::Status PrintPieces(const std::vector<std::string_view>& pieces,
                                      const std::string& charset) {
        std::string text;
        for (std::string_view piece : pieces) {
            text += piece;
        }
        return Print(text, charset);
    }
    virtual files::Status NewPage() = 0;
    virtual files::Status EndDoc() = 0;
    virtual void KillDoc() = 0;
};

// Everything that waits on a person or reaches the outside world. The programs
// receive one Desktop; the real one shows Qt dialogs, tests script it.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Modal message box. buttons: msgbox::OkOnly, OkCancel or YesNo.
    // Returns msgbox::Ok, Cancel, Yes or No.
    virtual int MsgBox(const std::string& prompt, int buttons, const std::string& title) = 0;

    // The common dialogs, modal to `owner`. On Accepted the out-parameter
    // holds the choice; otherwise it is left alone.
    virtual DialogAnswer openFileDialog(QWidget* owner, const FileDialogRequest& request,
                                        std::string& chosenPath) = 0;
    virtual DialogAnswer saveFileDialog(QWidget* owner, const FileDialogRequest& request,
                                        std::string& chosenPath) = 0;
    // Chooses the printer that printer() then prints on.
    virtual DialogAnswer printDialog(QWidget* owner) = 0;
    virtual DialogAnswer fontDialog(QWidget* owner, FontChoice& chosen) = 0;
    // Colours are R + 256*G + 65536*B.
    virtual DialogAnswer colorDialog(QWidget* owner, int32_t& chosenColor) = 0;

    virtual Printer& printer() = 0;

    virtual DateTime now() = 0;
    // The month's full name (1..12) as the system's regional settings spell it.
    virtual std::string monthName(int month) = 0;

    // The clipboard. Other programs get a text as plain text with their own
    // line ends; ours get back the very bytes, and their character set.
    // Another program's text comes as UTF-8 with CR LF line ends; no text, as "".
    // Getting a text there is no memory for throws std::bad_alloc.
    virtual void clipboardClear() = 0;
    virtual void clipboardSetText(const ClipboardText& text) = 0;
    virtual ClipboardText clipboardGetText() = 0;
};

}  // namespace desktop
