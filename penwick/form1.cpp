#include "form1.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>

#include "about.h"
#include "files/safewrite.h"
#include "files/textfile.h"
#include "toolkit/twips.h"

namespace penwick {

namespace {

std::string twoDigits(int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", value);
    return digits;
}

// "March 07, 2024/21:05:03" and a line end.
std::string dateTimeStamp(const DateTime& now, const std::string& monthName) {
    char year[16];
    std::snprintf(year, sizeof year, "%04d", now.year);
    return monthName + " " + twoDigits(now.day) + ", " + year + "/" + twoDigits(now.hour) + ":" +
           twoDigits(now.minute) + ":" + twoDigits(now.second) + "\r\n";
}

}  // namespace

Form1::Form1(Desktop& desktop, std::string currentFolder)
    : CommonDialog1(desktop, this), desktop_(desktop), currentFolder_(std::move(currentFolder)) {
    setCaption("Penwick");
    setIcon(penwickIcon());
    designInnerArea(1455, 960, 6015, 5655);

    StatusDisplay = new Label(client());
    // Intended: a capital S at start, a small one after Close.
    StatusDisplay->setCaption("Please Select a text document first.");
    StatusDisplay->setBackColor(0x00808080);
    StatusDisplay->setBorderStyle(1);
    twips::place(StatusDisplay, 0, 0, 6015, 255);

    // Made after the label, so its top edge lies over the label's bottom one.
    txtContent = new TextBox(client());
    txtContent->setScrollBars(TextBox::ScrollBars::Both);
    txtContent->setBackColor(0x00FFFFFF);
    txtContent->setAccessibleName(QStringLiteral("Document"));
    twips::place(txtContent, 0, 240, 6015, 5415);
    txtContent->askConvertToUtf8 = [this](const std::string& prompt) {
        return desktop_.MsgBox(prompt, msgbox::YesNo, "Penwick") == msgbox::Yes;
    };
    txtContent->tellOutOfMemory = [this](const std::string& message) {
        desktop_.MsgBox(message, msgbox::OkOnly, "Penwick");
    };

    buildMenus();
    connectHandlers();
    txtContent->setFocus();
}

void Form1::buildMenus() {
    mnuFile = addMenu("File");
    mnuOpenItem = addItem(mnuFile, "&Open", QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuCloseItem = addItem(mnuFile, "&Close", QKeySequence(Qt::ALT | Qt::Key_Backspace));
    mnuCloseItem->setEnabled(false);
    mnuSaveItem = addItem(mnuFile, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSaveItem->setEnabled(false);
    mnuSaveAsItem = addItem(mnuFile, "Save &As...", QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuSaveAsItem->setEnabled(false);
    mnuPrintItem = addItem(mnuFile, "&Print", QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuExitItem = addItem(mnuFile, "E&xit", QKeySequence(Qt::CTRL | Qt::Key_X));

    mnuEdit = addMenu("Edit");
    mnuCutItem = addItem(mnuEdit, "C&ut", QKeySequence(Qt::CTRL | Qt::Key_U));
    mnuCutItem->setEnabled(false);
    mnuCopyItem = addItem(mnuEdit, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuCopyItem->setEnabled(false);
    mnuPasteItem = addItem(mnuEdit, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
    mnuClearItem = addItem(mnuEdit, "C&lear", QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuClearItem->setEnabled(false);
    mnuFontItem = addItem(mnuEdit, "Choo&se Font...", QKeySequence(Qt::Key_F2));
    mnuFontColorItem = addItem(mnuEdit, "Font Color...", QKeySequence(Qt::Key_F3));
    mnuDateItem = addItem(mnuEdit, "&Insert Date/Time", QKeySequence(Qt::CTRL | Qt::Key_I));

    mnuAbout = addMenu("About");
    mnuAboutItem = addItem(mnuAbout, "&About Penwick...", QKeySequence(Qt::Key_F5));
}

void Form1::connectHandlers() {
    connect(txtContent, &TextBox::Change, this, &Form1::txtContent_Change);
    connect(txtContent, &TextBox::MouseMove, this, &Form1::txtContent_MouseMove);
    connect(mnuOpenItem, &MenuItem::Click, this, &Form1::mnuOpenItem_Click);
    connect(mnuCloseItem, &MenuItem::Click, this, &Form1::mnuCloseItem_Click);
    connect(mnuSaveItem, &MenuItem::Click, this, &Form1::mnuSaveItem_Click);
    connect(mnuSaveAsItem, &MenuItem::Click, this, &Form1::mnuSaveAsItem_Click);
    connect(mnuPrintItem, &MenuItem::Click, this, &Form1::mnuPrintItem_Click);
    connect(mnuExitItem, &MenuItem::Click, this, &Form1::mnuExitItem_Click);
    connect(mnuCutItem, &MenuItem::Click, this, &Form1::mnuCutItem_Click);
    connect(mnuCopyItem, &MenuItem::Click, this, &Form1::mnuCopyItem_Click);
    connect(mnuPasteItem, &MenuItem::Click, this, &Form1::mnuPasteItem_Click);
    connect(mnuClearItem, &MenuItem::Click, this, &Form1::mnuClearItem_Click);
    connect(mnuFontItem, &MenuItem::Click, this, &Form1::mnuFontItem_Click);
    connect(mnuFontColorItem, &MenuItem::Click, this, &Form1::mnuFontColorItem_Click);
    connect(mnuDateItem, &MenuItem::Click, this, &Form1::mnuDateItem_Click);
    connect(mnuAboutItem, &MenuItem::Click, this, &Form1::mnuAboutItem_Click);
}

// ---- Settings files ----

std::string Form1::settingsPath(const char* name) const {
    return (std::filesystem::path(currentFolder_) / name).string();
}

// Reads as many fields as `fields` holds; those read before a failure keep
// their values. True only when all were read.
bool Form1::readSettingsFile(const char* name, std::vector<SettingValue>& fields) const {
    SettingsReader file;
    if (!file.open(settingsPath(name))) {
        return false;
    }
    for (SettingValue& field : fields) {
        std::optional<SettingValue> read = file.readSettingField();
        if (!read) {
            file.close();
            return false;
        }
        field = *read;
    }
    file.close();
    return true;
}

void Form1::writeSettingsFile(const char* name, const std::vector<SettingValue>& values,
                              std::vector<UnwrittenFile>& unwritten) const {
    const std::string path = settingsPath(name);
    SettingsWriter file;
    Status written = file.open(path);
    if (written) {
        for (const SettingValue& value : values) {
            file.writeSettingLine(value);
        }
        written = file.close();
    }
    if (!written) {
        unwritten.push_back({path, written.error});
    }
}

// Stops at the first value that does not convert or is refused; what was
// applied before stays. A geometry not read in full is not applied at all: its
// missing values would give a window of no size in the screen's corner.
bool Form1::applySettings(bool sizeRead, const std::vector<SettingValue>& size,
                          const std::vector<SettingValue>& font) {
    if (sizeRead) {
        bool (Form::*const setters[])(double) = {&Form::setHeight, &Form::setWidth, &Form::setTop,
                                                 &Form::setLeft};
        for (std::size_t i = 0; i < size.size(); ++i) {
            std::optional<float> value = size[i].toSingle();
            if (!value || !(this->*setters[i])(*value)) {
                return false;
            }
        }
    }
    if (!txtContent->setFontName(font[0].toString())) {
        return false;
    }
    std::optional<float> fontSize = font[1].toSingle();
    if (!fontSize || !txtContent->setFontSize(*fontSize)) {
        return false;
    }
    std::optional<bool> bold = font[2].toBoolean();
    if (!bold) {
        return false;
    }
    txtContent->setFontBold(*bold);
    std::optional<bool> italic = font[3].toBoolean();
    if (!italic) {
        return false;
    }
    txtContent->setFontItalic(*italic);
    std::optional<int32_t> color = font[4].toLong();
    if (!color) {
        return false;
    }
    txtContent->setForeColor(*color);
    return true;
}

// One message for all the files of one startup or shutdown.
void Form1::reportUnwritten(const std::vector<UnwrittenFile>& unwritten) {
    if (unwritten.empty()) {
        return;
    }
    std::string prompt = "The settings could not be saved.";
    for (const UnwrittenFile& file : unwritten) {
        prompt += "\n\"" + file.path + "\": " + files::asSentence(file.reason);
    }
    desktop_.MsgBox(prompt, msgbox::OkOnly, "Error");
}

// ---- Startup, layout and shutdown ----

void Form1::Form_Load() {
    std::vector<UnwrittenFile> unwritten;
    std::vector<SettingValue> size(4);
    const bool sizeRead = readSettingsFile(sizeFile, size);
    if (!sizeRead) {
        writeSettingsFile(sizeFile, {SettingValue::string("")}, unwritten);
    }
    std::vector<SettingValue> font(5);
    if (!readSettingsFile(fontFile, font) || !applySettings(sizeRead, size, font)) {
        writeSettingsFile(fontFile, {SettingValue::string("")}, unwritten);
    }
    reportUnwritten(unwritten);
}

void Form1::Form_Resize() {
    const State state = WindowState();
    const double innerHeight = ScaleHeight();
    double h = 0;
    if (state != State::Minimized && innerHeight > 290) {
        txtContent->setWidth(ScaleWidth());
        h = innerHeight - StatusDisplay->Height();
    }
    txtContent->setHeight(h);
    StatusDisplay->setWidth(Width());
    if (state == State::Minimized && CommonDialog1.FileName != "") {
        setCaption(CommonDialog1.FileName + " - Penwick");
    } else {
        setCaption("Penwick");
    }
}

void Form1::Form_Unload(bool& cancel) {
    // Left open, the About window would keep the program running with no editor.
    if (about_) {
        about_->Unload();
    }
    std::vector<UnwrittenFile> unwritten;
    if (WindowState() == State::Normal) {
        writeSettingsFile(sizeFile,
                          {SettingValue::single(static_cast<float>(Height())),
                           SettingValue::single(static_cast<float>(Width())),
                           SettingValue::single(static_cast<float>(Top())),
                           SettingValue::single(static_cast<float>(Left()))},
                          unwritten);
    }
    writeSettingsFile(fontFile,
                      {SettingValue::string(txtContent->FontName()),
                       SettingValue::single(static_cast<float>(txtContent->FontSize())),
                       SettingValue::boolean(txtContent->FontBold()),
                       SettingValue::boolean(txtContent->FontItalic()),
                       SettingValue::longInt(txtContent->ForeColor())},
                      unwritten);
    reportUnwritten(unwritten);
    if (txtContent->Tag != "Save") {
        return;
    }
    if (desktop_.MsgBox("The document is not saved, save now?", msgbox::OkCancel, "Penwick") !=
        msgbox::Ok) {
        return;
    }
    if (!chooseFile(&CommonDialog::ShowSave, openFilter)) {
        return;
    }
    // A document that could not be written keeps its window.
    cancel = !writeDocument();
}

void Form1::mnuExitItem_Click() {
    Unload();
}

// ---- Document commands ----

// Shows a file dialog; true when it chose a file. Otherwise (a cancel, or a
// dialog that could not be shown) the path is put back as it was, so that no
// cancel can reload or overwrite the current document's file.
bool Form1::chooseFile(bool (CommonDialog::*show)(), const char* filter) {
    previousPath_ = CommonDialog1.FileName;
    CommonDialog1.Filter = filter;
    if (!(CommonDialog1.*show)() || CommonDialog1.FileName == "") {
        CommonDialog1.FileName = previousPath_;
        return false;
    }
    return true;
}

// False when the write failed, or when the file changed on disk and the
// person chose to keep those changes: the document is still to be saved.
bool Form1::writeDocument() {
    const std::string& path = CommonDialog1.FileName;
    if (knownFile_.changedBehind(path) &&
        desktop_.MsgBox("\u201c" + path +
                            "\u201d has been changed by another program since it was opened. "
                            "Save anyway and replace those changes?",
                        msgbox::YesNo, "Penwick") != msgbox::Yes) {
        return false;
    }
    const Status written = writeTextFile(path, txtContent->TextPieces());
    if (!written) {
        desktop_.MsgBox("The document could not be saved as \"" + path +
                            "\": " + files::asSentence(written.error),
                        msgbox::OkOnly, "Error");
        return false;
    }
    knownFile_.rememberWritten(path);
    return true;
}

void Form1::txtContent_Change() {
    mnuSaveAsItem->setEnabled(true);
    txtContent->Tag = "Save";
    mnuSaveItem->setEnabled(CommonDialog1.FileName != "");
    if (!txtContent->TextIsEmpty()) {
        mnuClearItem->setEnabled(true);
    } else {
        mnuSaveItem->setEnabled(false);
        mnuSaveAsItem->setEnabled(false);
        mnuClearItem->setEnabled(false);
        txtContent->Tag = "";
    }
}

void Form1::mnuOpenItem_Click() {
    if (!chooseFile(&CommonDialog::ShowOpen, openFilter)) {
        return;
    }
    setMousePointer(Pointer::Hourglass);
    TextFileRead read = readTextFile(CommonDialog1.FileName);
    if (read) {
        StatusDisplay->setCaption(CommonDialog1.FileName);
        txtContent->setText(std::move(read.text));
        mnuCloseItem->setEnabled(true);
        mnuSaveItem->setEnabled(true);
        mnuSaveAsItem->setEnabled(true);
        txtContent->Tag = "";
        knownFile_.remember(CommonDialog1.FileName, read.identity);
        const std::string notice = files::interruptedSaveNotice(CommonDialog1.FileName);
        if (!notice.empty()) {
            desktop_.MsgBox(notice, msgbox::OkOnly, "Penwick");
        }
    } else {
        reportFailedOpen(read);
    }
    setMousePointer(Pointer::Default);
}

// A file that opened but could not be read in full gets the memory message,
// whatever the cause; one that could not be opened gets its name and reason.
void Form1::reportFailedOpen(const TextFileRead& read) {
    if (read.opened) {
        desktop_.MsgBox("The specific file is too large to fit in memory.", msgbox::OkOnly,
                        "Error");
    } else {
        desktop_.MsgBox("The file \"" + CommonDialog1.FileName +
                            "\" could not be opened: " + files::asSentence(read.error),
                        msgbox::OkOnly, "Error");
    }
    StatusDisplay->setCaption("Error");
    // The text on screen is still the previous document's: Save must not
    // write it over the file that failed to load.
    CommonDialog1.FileName = previousPath_;
}

void Form1::mnuCloseItem_Click() {
    if (txtContent->Tag == "Save" && desktop_.MsgBox("The document is not saved, save now?",
                                                     msgbox::OkCancel, "Penwick") == msgbox::Ok) {
        if (chooseFile(&CommonDialog::ShowSave, closeSaveFilter) && !writeDocument()) {
            // Resetting now would lose the document.
            CommonDialog1.FileName = previousPath_;
            return;
        }
    }
    StatusDisplay->setCaption("Please select a text document first.");
    // Intended: Close names the window "Scrivlet", not "Penwick".
    setCaption("Scrivlet");
    txtContent->setText("");
    CommonDialog1.FileName = "";
    knownFile_.forget();
    txtContent->Tag = "";
    mnuCloseItem->setEnabled(false);
}

void Form1::mnuSaveItem_Click() {
    // Reachable after Close of a document that was already empty.
    if (CommonDialog1.FileName == "") {
        mnuSaveAsItem_Click();
        return;
    }
    if (!writeDocument()) {
        return;
    }
    txtContent->Tag = "";
}

void Form1::mnuSaveAsItem_Click() {
    if (!chooseFile(&CommonDialog::ShowSave, openFilter)) {
        return;
    }
    if (!writeDocument()) {
        CommonDialog1.FileName = previousPath_;
    }
}

// ---- Edit commands ----

void Form1::txtContent_MouseMove() {
    const bool selected = txtContent->SelLength() != 0;
    mnuCutItem->setEnabled(selected);
    mnuCopyItem->setEnabled(selected);
}

// The selection goes on the clipboard where it lies in the document: its
// flavours are made when a program asks for them, so a copy of any size
// costs next to nothing. False when even that could not be had.
bool Form1::copySelection() {
    try {
        desktop_.clipboardClear();
        desktop_.clipboardSetText({txtContent->SelStretch(), txtContent->Charset()});
        return true;
    } catch (const std::bad_alloc&) {
        txtContent->tellOutOfMemory("There is not enough memory to copy this text.");
        return false;
    }
}

void Form1::mnuCopyItem_Click() {
    if (!copySelection()) {
        return;
    }
    txtContent->setSelLength(0);
    mnuCopyItem->setEnabled(false);
    mnuCutItem->setEnabled(false);
}

void Form1::mnuCutItem_Click() {
    if (!copySelection()) {
        return;
    }
    txtContent->setSelText("");
    mnuCutItem->setEnabled(false);
    mnuCopyItem->setEnabled(false);
}

void Form1::mnuPasteItem_Click() {
    try {
        const desktop::ClipboardText clipboard = desktop_.clipboardGetText();
        txtContent->setSelText(clipboard.bytes, clipboard.charset);
    } catch (const std::bad_alloc&) {
        txtContent->tellOutOfMemory("There is not enough memory to paste this text.");
    }
}

void Form1::mnuClearItem_Click() {
    txtContent->setText("");
    StatusDisplay->setCaption("Cleared");
}

void Form1::mnuDateItem_Click() {
    const DateTime now = desktop_.now();
    // Put in front of the whole text; the month's name comes in UTF-8 and
    // goes in as its characters, in the document's own encoding. The caret
    // ends right after it.
    txtContent->setSelStart(0);
    txtContent->setSelText(dateTimeStamp(now, desktop_.monthName(now.month)), "UTF-8");
}

// ---- Appearance, printing and About ----

void Form1::mnuFontItem_Click() {
    CommonDialog1.Flags = CommonDialog::OverwritePrompt;
    if (!CommonDialog1.ShowFont()) {
        return;
    }
    if (CommonDialog1.FontName == "") {
        return;
    }
    txtContent->setFontName(CommonDialog1.FontName);
    txtContent->setFontSize(CommonDialog1.FontSize);
    txtContent->setFontBold(CommonDialog1.FontBold);
    txtContent->setFontItalic(CommonDialog1.FontItalic);
}

void Form1::mnuFontColorItem_Click() {
    CommonDialog1.Flags = CommonDialog::OverwritePrompt;
    if (!CommonDialog1.ShowColor()) {
        return;
    }
    txtContent->setForeColor(CommonDialog1.Color);
}

void Form1::mnuPrintItem_Click() {
    if (txtContent->TextIsEmpty()) {
        desktop_.MsgBox("Can't print empty document", msgbox::OkOnly, "Error");
        return;
    }
    desktop_.printer().setDocName(documentName());
    if (!CommonDialog1.ShowPrinter()) {
        return;
    }
    const Status printed = printDocument();
    if (!printed) {
        desktop_.MsgBox("Printing failed: " + files::asSentence(printed.error), msgbox::OkOnly,
                        "Error");
    }
}

// The name a print job goes by: the file's name, or the program's for a
// document never saved.
std::string Form1::documentName() const {
    const std::string name = std::filesystem::path(CommonDialog1.FileName).filename().string();
    return name.empty() ? "Penwick" : name;
}

// Prints in the printer's own font; a failed job is abandoned, not left queued.
Status Form1::printDocument() {
    Printer& printer = desktop_.printer();
    Status printed = printer.PrintPieces(txtContent->TextPieces(), txtContent->Charset());
    if (printed) {
        printed = printer.NewPage();
    }
    if (printed) {
        printed = printer.EndDoc();
    }
    if (!printed) {
        printer.KillDoc();
    }
    return printed;
}

void Form1::mnuAboutItem_Click() {
    if (!about_) {
        about_ = new About();
    }
    about_->Show();
}

}  // namespace penwick
