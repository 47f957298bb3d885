/*
 * Runs a text editor window that holds one document at a time, taken from a configured system
 * file, from the Open dialog or typed in. The flags and paths in document record where it came
 * from, which decides whether a save goes straight to a path or through the dialog. Loads and
 * saves share knownFile_, through which a change made by another program is noticed before it is
 * overwritten. Startup depends on the folder settings, and both ways out go through leaveProgram,
 * which asks about unsaved text and then stores the window's place.
 */
#include "form1.h"

#include "files/drivepath.h"
#include "files/safewrite.h"
#include "files/settings.h"
#include "files/textfile.h"
#include "form2.h"
#include "form3.h"
#include "toolkit/twips.h"

namespace larkspur {

Form1::Form1(Desktop& desktop, std::string dataFolder)
    : CommonDialog1(desktop, this), desktop_(desktop), dataFolder_(std::move(dataFolder)) {
    setCaption("Larkspur !");
    setIcon(larkspurIcon());
    designInnerArea(1155, 1440, 8295, 6615);

    txtFile = new TextBox(client());
    txtFile->setScrollBars(TextBox::ScrollBars::Both);
    txtFile->setAccessibleName(QStringLiteral("Document"));
    // Fills the whole inner area set above, 8295 x 6615 twips, which is 553 x 441 pixels at 96
    // dpi. Form_Resize takes over the sizing from Form_Load on.
    twips::place(txtFile, 0, 0, 8295, 6615);
    // The text box asks through this callback, and an answer other than Yes counts as a refusal.
    txtFile->askConvertToUtf8 = [this](const std::string& prompt) {
        return desktop_.MsgBox(prompt, msgbox::YesNo, "Larkspur") == msgbox::Yes;
    };
    txtFile->tellOutOfMemory = [this](const std::string& message) {
        desktop_.MsgBox(message, msgbox::OkOnly, "Larkspur");
    };

    // The menus come first: connectHandlers needs the items as senders, and txtFile_Change uses
    // mnuItemClose once it is connected.
    buildMenus();
    connectHandlers();
}

void Form1::buildMenus() {
    mnuFile = addMenu("&File");
    mnuItemOpen = addItem(mnuFile, "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuItemSave = addItem(mnuFile, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuItemPrint = addItem(mnuFile, "&Print", QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuItemClose = addItem(mnuFile, "&Close");
    // There is nothing to close yet. txtFile_Change enables the item at the first change of text,
    // typed or loaded.
    mnuItemClose->setEnabled(false);
    mnuitemconfig = addItem(mnuFile, "Co&nfiguration");
    mnuItemExit = addItem(mnuFile, "E&xit");

    mnuitemsys = addMenu("&System Files");
    mnuitemautobat = addItem(mnuitemsys, "&1. Autoexec.bat");
    mnuitemautodos = addItem(mnuitemsys, "&2. Autoexec.dos");
    mnuitemconsys = addItem(mnuitemsys, "&3. Config.sys");
    mnuitemcondos = addItem(mnuitemsys, "&4. Config.dos");
    mnuitemwin95 = addMenu(mnuitemsys, "&5. Windows 95");
    mnuitemwin95ini = addItem(mnuitemwin95, "&Win.ini");
    mnuitemsys95ini = addItem(mnuitemwin95, "&System.ini");
    win31 = addMenu(mnuitemsys, "&6. Windows 3.1x");
    win31winini = addItem(win31, "&Win.ini");
    win31sysini = addItem(win31, "&System.ini");
    cwin = addMenu(mnuitemsys, "&7. Chinese Windows");
    cwinwinini = addItem(cwin, "&Win.ini");
    cwinsysini = addItem(cwin, "&System.ini");

    mnuItemHelp = addMenu("&Help");
    mnuItemAbout = addItem(mnuItemHelp, "&About", QKeySequence(Qt::CTRL | Qt::Key_H));
}

void Form1::connectHandlers() {
    connect(txtFile, &TextBox::Change, this, &Form1::txtFile_Change);
    connect(mnuItemOpen, &MenuItem::Click, this, &Form1::mnuItemOpen_Click);
    connect(mnuItemSave, &MenuItem::Click, this, &Form1::mnuItemSave_Click);
    connect(mnuItemPrint, &MenuItem::Click, this, &Form1::mnuItemPrint_Click);
    connect(mnuItemClose, &MenuItem::Click, this, &Form1::mnuItemClose_Click);
    connect(mnuitemconfig, &MenuItem::Click, this, &Form1::mnuitemconfig_Click);
    connect(mnuItemExit, &MenuItem::Click, this, &Form1::mnuItemExit_Click);
    connect(mnuitemautobat, &MenuItem::Click, this, &Form1::mnuitemautobat_Click);
    connect(mnuitemautodos, &MenuItem::Click, this, &Form1::mnuitemautodos_Click);
    connect(mnuitemconsys, &MenuItem::Click, this, &Form1::mnuitemconsys_Click);
    connect(mnuitemcondos, &MenuItem::Click, this, &Form1::mnuitemcondos_Click);
    connect(mnuitemwin95ini, &MenuItem::Click, this, &Form1::mnuitemwin95ini_Click);
    connect(mnuitemsys95ini, &MenuItem::Click, this, &Form1::mnuitemsys95ini_Click);
    connect(win31winini, &MenuItem::Click, this, &Form1::win31winini_Click);
    connect(win31sysini, &MenuItem::Click, this, &Form1::win31sysini_Click);
    connect(cwinwinini, &MenuItem::Click, this, &Form1::cwinwinini_Click);
    connect(cwinsysini, &MenuItem::Click, this, &Form1::cwinsysini_Click);
    connect(mnuItemAbout, &MenuItem::Click, this, &Form1::mnuItemAbout_Click);
}

Location Form1::hostFile(const std::string& drivePath) const {
    return locate(drivePath, dataFolder_);
}

void Form1::showImageTrouble(const std::string& message) const {
    desktop_.MsgBox(message, msgbox::OkOnly, "Larkspur !");
}

// Compares the text itself instead of keeping a "modified" flag, so typing a letter and deleting
// it again leaves nothing to save. Whatever replaces the text on purpose has to bring savedText
// into line, or the next command asks about changes nobody made.
bool Form1::documentChanged() const {
    return !txtFile->TextIs(document.savedText);
}

// ---- Startup, layout and settings files ----

void Form1::Form_Load() {
    // These flags steer the later saves, so they start out as for a document that belongs to no
    // file.
    document.skipGeometry = false;
    document.systemFileLoaded = false;
    document.openedByDialog = false;
    Form_Resize();
    // Without the folder settings the System Files menu has no paths to build, so the
    // configuration form is shown in place of this window. Only trouble with a disk image is
    // explained first; a missing or short file leads there without a message.
    if (Status loaded = loadFolderConfig(); !loaded) {
        if (loaded.aboutImage) {
            showImageTrouble(loaded.error);
        }
        showConfiguration();
        Hide();
        return;
    }
    restoreGeometry();
}

void Form1::Form_Resize() {
    // A height that setHeight refuses ends the resize, and the width then stays as it was too.
    if (!txtFile->setHeight(Height() - 700)) {
        return;
    }
    txtFile->setWidth(Width() - 150);
}

void Form1::txtFile_Change() {
    mnuItemClose->setEnabled(true);
}

Status Form1::loadFolderConfig() {
    SettingsReader file;
    Status opened = file.open(hostFile(configFile));
    if (!opened) {
        return opened;
    }
    // The order of the fields is the order of the lines in the file. Each field is stored as soon
    // as its line is read, so a file of three lines replaces the first three folders and then
    // fails, with the fourth left as it was.
    for (std::string* field : {&folders_.bootDrive, &folders_.win95Folder, &folders_.win31Folder,
                               &folders_.chineseWinFolder}) {
        std::optional<std::string> line = file.readSettingLine();
        if (!line) {
            file.close();
            return Status::failure("the file ends before its fourth line");
        }
        *field = *line;
    }
    // An empty line is a valid setting and means there is no such Windows folder: its submenu is
    // greyed out, so no path such as "\win.ini" is built from it.
    win31->setEnabled(!folders_.win31Folder.empty());
    cwin->setEnabled(!folders_.chineseWinFolder.empty());
    file.close();
    return Status::success();
}

// Puts the window back where saveGeometry left it. The files are a convenience, so a missing or
// unreadable one ends the work without a message and the window keeps what it has by then.
void Form1::restoreGeometry() {
    SettingsReader size;
    if (!size.open(hostFile(sizeFile))) {
        return;
    }
    // All four lines are collected before the first setter runs, so a file that is cut short moves
    // nothing.
    std::string lines[4];
    for (std::string& line : lines) {
        std::optional<std::string> read = size.readSettingLine();
        if (!read) {
            size.close();
            return;
        }
        line = *read;
    }
    size.close();
    // Must match the order in which saveGeometry writes: height, width, top, left. The values are
    // applied one at a time, so if the third line isn't a number, height and width are already
    // set, top and left are not, and the window state isn't read.
    bool (Form::*const setters[4])(double) = {&Form::setHeight, &Form::setWidth, &Form::setTop,
                                              &Form::setLeft};
    for (int i = 0; i < 4; ++i) {
        std::optional<float> value = SettingValue::string(lines[i]).toSingle();
        if (!value || !(this->*setters[i])(*value)) {
            return;
        }
    }

    SettingsReader state;
    if (!state.open(hostFile(stateFile))) {
        return;
    }
    std::optional<std::string> line = state.readSettingLine();
    state.close();
    if (!line) {
        return;
    }
    std::optional<int16_t> number = SettingValue::string(*line).toInteger();
    // Text that isn't a number and a number that stands for no state both end up as nullopt, and
    // the window state is left alone.
    std::optional<State> windowState = number ? stateFromNumber(*number) : std::nullopt;
    if (windowState) {
        setWindowState(*windowState);
    }
}

Form1::GeometrySaved Form1::saveGeometry() {
    // When skipGeometry is set, the size file keeps its earlier contents and only the window state
    // is written.
    if (!document.skipGeometry) {
        Status written =
            writeSettingsFile(sizeFile, {SettingValue::single(static_cast<float>(Height())),
                                         SettingValue::single(static_cast<float>(Width())),
                                         SettingValue::single(static_cast<float>(Top())),
                                         SettingValue::single(static_cast<float>(Left()))});
        if (!written) {
            return {written, sizeFile};
        }
    }
    Status written =
        writeSettingsFile(stateFile, {SettingValue::integer(static_cast<int16_t>(WindowState()))});
    // The file name is filled in only on failure, for the message leaveProgram shows.
    return {written, written ? "" : stateFile};
}

// Writes one value to a line, in the order given, which the readers above rely on. The result is
// that of open() or, once the file is open, of close(), so close() must not be dropped from the
// end.
Status Form1::writeSettingsFile(const char* drivePath, std::initializer_list<SettingValue> values) {
    SettingsWriter file;
    Status opened = file.open(hostFile(drivePath));
    if (!opened) {
        return opened;
    }
    for (const SettingValue& value : values) {
        file.writeSettingLine(value);
    }
    return file.close();
}

// ---- System Files ----

void Form1::mnuitemautobat_Click() {
    // The paths are put together at each click, so a changed folder setting counts from the next
    // click on. The drive is kept without its colon and the folders without a closing backslash:
    // "C" gives "C:\autoexec.bat", and "C:\WINDOWS" gives "C:\WINDOWS\win.ini".
    chooseSystemFile(folders_.bootDrive + ":\\autoexec.bat");
}
void Form1::mnuitemautodos_Click() {
    chooseSystemFile(folders_.bootDrive + ":\\autoexec.dos");
}
void Form1::mnuitemconsys_Click() {
    chooseSystemFile(folders_.bootDrive + ":\\config.sys");
}
void Form1::mnuitemcondos_Click() {
    chooseSystemFile(folders_.bootDrive + ":\\config.dos");
}
void Form1::mnuitemwin95ini_Click() {
    chooseSystemFile(folders_.win95Folder + "\\win.ini");
}
void Form1::mnuitemsys95ini_Click() {
    chooseSystemFile(folders_.win95Folder + "\\system.ini");
}
void Form1::win31winini_Click() {
    chooseSystemFile(folders_.win31Folder + "\\win.ini");
}
void Form1::win31sysini_Click() {
    chooseSystemFile(folders_.win31Folder + "\\system.ini");
}
void Form1::cwinwinini_Click() {
    chooseSystemFile(folders_.chineseWinFolder + "\\win.ini");
}
void Form1::cwinsysini_Click() {
    chooseSystemFile(folders_.chineseWinFolder + "\\system.ini");
}

// The new path is put in place before the old document has been dealt with, so the old values are
// kept for loadSystemFile to restore if that document has to stay.
void Form1::chooseSystemFile(const std::string& path) {
    previousSystemFilePath_ = document.systemFilePath;
    previousPathKnown_ = document.pathKnown;
    document.systemFilePath = path;
    document.pathKnown = true;
    loadSystemFile();
}

// Deals with unsaved text first, then empties the editor, then reads. Answering No drops the
// changes. Once the editor has been emptied, a failed check or read leaves it empty, since the
// former text isn't brought back.
void Form1::loadSystemFile() {
    if (documentChanged() && desktop_.MsgBox("Do you want to save changes?", msgbox::YesNo,
                                             "Larkspur !") == msgbox::Yes) {
        if (!saveBeforeLoading()) {
            // The document stays on screen, so it must not be saved over the new file.
            document.systemFilePath = previousSystemFilePath_;
            document.pathKnown = previousPathKnown_;
            return;
        }
        clearDocument();
    }

    // Set only after the question above, because saveBeforeLoading still needs the path of the
    // previous system file.
    document.loadedSystemFilePath = document.systemFilePath;
    clearDocument();

    if (Status readable = canBeRead(document.systemFilePath); !readable) {
        if (readable.aboutImage) {
            showImageTrouble(readable.error);
        } else {
            desktop_.MsgBox("Please open the config windows to reconfig Larkspur", msgbox::OkOnly,
                            "Open Error !");
        }
        return;
    }

    // From here on every branch reaches the end of the method, where the pointer is set back. A
    // return added in between would leave the hourglass on.
    setMousePointer(Pointer::Hourglass);
    const Location file = hostFile(document.systemFilePath);
    TextFileRead read = readTextFile(file);
    if (read) {
        txtFile->setText(std::move(read.text));
        // Taken from the editor, since read.text has been moved from. loaded() below still gets
        // read, but uses only its identity.
        document.savedText = txtFile->TextSnapshot();
        mnuItemClose->setEnabled(true);
        // Open stays disabled until emptyEditor enables it again. documentName relies on this to
        // tell whether a file from the dialog is still in the editor.
        mnuItemOpen->setEnabled(false);
        document.openedByDialog = false;
        document.systemFileLoaded = true;
        loaded(file, read);
    } else if (read.aboutImage) {
        showImageTrouble(read.error);
    } else {
        desktop_.MsgBox("The specified file is too large or unknown file type.", msgbox::OkOnly,
                        "Larkspur");
    }
    setMousePointer(Pointer::Default);
}

// True means the load may go on. systemFileLoaded alone doesn't settle where to save: it stays set
// after a later load fails, when Open is enabled again and can bring in another file, so
// openedByDialog is checked as well.
bool Form1::saveBeforeLoading() {
    if (document.systemFileLoaded && !document.openedByDialog) {
        // Not systemFilePath, which chooseSystemFile has already pointed at the file about to be
        // loaded: the old text would land in the new file.
        return writeStraight(document.loadedSystemFilePath, txtFile->TextPieces());
    }
    return !abandoned(saveThroughDialog());
}

// Stands in for copying the file aside: a regular file that opens and reads.
Status Form1::canBeRead(const std::string& drivePath) const {
    return checkReadable(hostFile(drivePath));
}

bool Form1::writeStraight(const std::string& drivePath, std::vector<std::string_view> text) {
    // Declined and WriteFailed both become false. The user has already been asked or told by then,
    // so callers need no message of their own.
    return writeReported(drivePath, hostFile(drivePath), std::move(text)) == SaveOutcome::Written;
}

// Does the writing for both the direct and the dialog saves, with the question before it and the
// messages after it. shownName appears only in messages; file is what gets written. The pieces are
// views, so the text they point into must stay unchanged until writeTextFile returns.
Form1::SaveOutcome Form1::writeReported(const std::string& shownName, const Location& file,
                                        std::vector<std::string_view> text) {
    // Inside a disk image the in-use rule guards instead: an emulator that
    // could change the file holds the image open, and then nothing is written.
    if (!file.onImage() && knownFile_.changedBehind(file.path) &&
        desktop_.MsgBox("\u201c" + shownName +
                            "\u201d has been changed by another program since it was opened. "
                            "Save anyway and replace those changes?",
                        msgbox::YesNo, "Larkspur !") != msgbox::Yes) {
        return SaveOutcome::Declined;
    }
    Status written = writeTextFile(file, std::move(text));
    // An image error is shown as it stands, while other errors are fragments that the message
    // below completes with the file name and a full stop.
    if (!written && written.aboutImage) {
        showImageTrouble(written.error);
        return SaveOutcome::WriteFailed;
    }
    if (!written) {
        desktop_.MsgBox("The file " + shownName + " could not be saved: " + written.error + ".",
                        msgbox::OkOnly, "Larkspur !");
        return SaveOutcome::WriteFailed;
    }
    // Recording the program's own write keeps the next save from taking it for another program's
    // change. A file inside an image isn't tracked, so the record of any earlier file is dropped
    // instead.
    if (file.onImage()) {
        knownFile_.forget();
    } else {
        knownFile_.rememberWritten(file.path);
    }
    return SaveOutcome::Written;
}

// Remembers the file just read, and says once what an interrupted save left beside it.
void Form1::loaded(const Location& file, const TextFileRead& read) {
    if (file.onImage()) {
        knownFile_.forget();
        return;
    }
    // Uses the identity that came with the read, so it belongs to the text now in the editor.
    knownFile_.remember(file.path, read.identity);
    const std::string notice = files::interruptedSaveNotice(file.path);
    if (!notice.empty()) {
        desktop_.MsgBox(notice, msgbox::OkOnly, "Larkspur !");
    }
}

// Setting the text runs the Change handler, which enables Close: Close is disabled after it.
void Form1::emptyEditor() {
    txtFile->setText("");
    mnuItemClose->setEnabled(false);
    mnuItemOpen->setEnabled(true);
}

// Text and savedText are emptied together, so documentChanged() is false afterwards. pathKnown and
// systemFileLoaded are left to the caller: Close resets them, while loadSystemFile has just set
// the path it is about to read.
void Form1::clearDocument() {
    emptyEditor();
    document.savedText = "";
    knownFile_.forget();
}

// ---- File commands ----

Form1::SaveOutcome Form1::saveThroughDialog() {
    // With CancelError on, a dismissed dialog is told apart from one that returns an empty name.
    // The chosen name isn't made the document's path, so the next Save opens the dialog again.
    CommonDialog1.CancelError = true;
    CommonDialog1.Filter = allReadableFilter;
    if (!CommonDialog1.ShowSave()) {
        return SaveOutcome::Cancelled;
    }
    if (CommonDialog1.FileName.empty()) {
        return SaveOutcome::NoName;
    }
    return writeReported(CommonDialog1.FileName, CommonDialog1.FileName, txtFile->TextPieces());
}

void Form1::mnuItemSave_Click() {
    if (txtFile->TextIsEmpty()) {
        desktop_.MsgBox("The Text box is empty. So, can't save", msgbox::OkOnly, "Larkspur !");
        return;
    }
    // pathKnown is set by choosing a system file and reset by Open and Close. A file from the Open
    // dialog is therefore saved through the dialog.
    if (document.pathKnown) {
        // The snapshot is taken only after a successful write, so text that failed to save still
        // counts as changed.
        if (writeStraight(document.systemFilePath, txtFile->TextPieces())) {
            document.savedText = txtFile->TextSnapshot();
        }
        return;
    }
    if (saveThroughDialog() == SaveOutcome::Written) {
        document.savedText = txtFile->TextSnapshot();
    }
}

void Form1::mnuItemPrint_Click() {
    if (txtFile->TextIsEmpty()) {
        desktop_.MsgBox("The Text box is empty, So can't print !", msgbox::OkOnly, "Warning");
        return;
    }
    CommonDialog1.CancelError = true;
    // The name is set before the dialog, so that it is in place when the job starts.
    desktop_.printer().setDocName(documentName());
    if (!CommonDialog1.ShowPrinter()) {
        return;
    }
    setMousePointer(Pointer::Hourglass);
    if (!printDocument()) {
        desktop_.MsgBox("Printer is not ready.", msgbox::OkOnly, "Warning");
    }
    setMousePointer(Pointer::Default);
}

// The name a print job goes by: that of the file Save writes to, or of the file
// Open loaded (Open is unavailable exactly while such a document is in the
// editor), or the program's own when the text belongs to no file.
std::string Form1::documentName() const {
    std::string path;
    if (document.pathKnown) {
        path = document.systemFilePath;
    } else if (document.openedByDialog && !mnuItemOpen->Enabled()) {
        path = CommonDialog1.FileName;
    }
    // Accepts both separators: "C:\WINDOWS\win.ini" gives "win.ini", and a path without a
    // separator is used whole. A path that ends in a separator gives an empty name, so the
    // program's name is used.
    const std::size_t separator = path.find_last_of("\\/");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    return name.empty() ? "Larkspur" : name;
}

Status Form1::printDocument() {
    Printer& printer = desktop_.printer();
    printer.setFontName("Times New Roman");
    printer.setFontSize(10);
    Status printed = printer.PrintPieces(txtFile->TextPieces(), txtFile->Charset());
    // The job is ended only if all the pieces went through. A failure at either step ends in
    // KillDoc.
    if (printed) {
        printed = printer.EndDoc();
    }
    if (!printed) {
        // Nothing half-printed stays queued.
        printer.KillDoc();
    }
    return printed;
}

// Answering No discards the changes. After Yes, a write that fails or is declined keeps the
// document open, so the text can be saved elsewhere.
void Form1::mnuItemClose_Click() {
    if (documentChanged() &&
        desktop_.MsgBox("Do you want to save changes?", msgbox::YesNo, "Larkspur") == msgbox::Yes) {
        if (document.pathKnown) {
            if (!writeStraight(document.systemFilePath, txtFile->TextPieces())) {
                return;
            }
        } else if (abandoned(saveThroughDialog())) {
            return;
        }
    }
    clearDocument();
    // With the path given up, text typed next is saved through the dialog and not over the file
    // just closed.
    document.pathKnown = false;
    document.systemFileLoaded = false;
}

void Form1::mnuItemOpen_Click() {
    if (documentChanged() &&
        desktop_.MsgBox("Do you want to save changes?", msgbox::YesNo, "Larkspur") == msgbox::Yes) {
        const SaveOutcome saved = saveThroughDialog();
        if (abandoned(saved)) {
            return;
        }
        if (saved == SaveOutcome::Written) {
            document.savedText = txtFile->TextSnapshot();
        }
        // Starts over after the save. If the file was written, savedText now matches, so the
        // second pass skips the question and goes on to the Open dialog; otherwise the text still
        // counts as changed and the question returns.
        mnuItemOpen_Click();
        return;
    }

    // Not clearDocument(): the menus are left to the load that follows.
    txtFile->setText("");
    // Goes with the emptied text above, so that documentChanged() finds no difference.
    document.savedText = "";
    knownFile_.forget();

    CommonDialog1.CancelError = true;
    CommonDialog1.Filter = allReadableFilter;
    if (!CommonDialog1.ShowOpen()) {
        return;
    }
    if (CommonDialog1.FileName.empty()) {
        return;
    }

    setMousePointer(Pointer::Hourglass);
    TextFileRead read = readTextFile(CommonDialog1.FileName);
    if (read) {
        txtFile->setText(std::move(read.text));
        document.savedText = txtFile->TextSnapshot();
        mnuItemClose->setEnabled(true);
        mnuItemOpen->setEnabled(false);
        document.openedByDialog = true;
        // The text no longer belongs to a system file, so a path left over from one must not be
        // used by Save.
        document.pathKnown = false;
        loaded(CommonDialog1.FileName, read);
    } else {
        desktop_.MsgBox("The specified file is too large or unknown file type.", msgbox::OkOnly,
                        "Larkspur");
    }
    setMousePointer(Pointer::Default);
}

// ---- Configuration and About ----

void Form1::mnuitemconfig_Click() {
    showConfiguration();
}

void Form1::showConfiguration() {
    // Created on first use and shown again after that. It gets a reference to this form, so it
    // must not outlive it.
    if (!form3_) {
        form3_ = new Form3(*this);
    }
    form3_->Show();
}

void Form1::mnuItemAbout_Click() {
    if (!form2_) {
        form2_ = new Form2();
    }
    form2_->Show();
}

// ---- Leaving ----

void Form1::mnuItemExit_Click() {
    // Exit and closing the window share leaveProgram, so both ask the same questions. A refusal
    // here simply returns, while Form_Unload has to set cancel to keep the window.
    if (!leaveProgram()) {
        return;
    }
    Form::End();
}

void Form1::Form_Unload(bool& cancel) {
    if (!leaveProgram()) {
        cancel = true;
        return;
    }
    // Left open on its own, the dialog would keep the program running with no way out.
    if (form3_) {
        form3_->Unload();
    }
}

// False only when a write failed or was declined: the document must not be
// lost. A cancelled Save dialog still leaves, and the changes go with it.
bool Form1::leaveProgram() {
    if (WindowState() == State::Minimized || WindowState() == State::Maximized) {
        // A minimized or maximized window's measurements aren't its normal ones, so the size file
        // is left with those of an earlier exit.
        document.skipGeometry = true;
    }
    // "change" in the singular, unlike the other save questions: meant so.
    if (documentChanged() &&
        desktop_.MsgBox("Do you want to save change?", msgbox::YesNo, "Larkspur") == msgbox::Yes) {
        if (document.pathKnown) {
            if (!writeStraight(document.systemFilePath, txtFile->TextPieces())) {
                return false;
            }
            // Leaves an empty document without a path, so if leaveProgram runs again there is
            // nothing to ask about.
            clearDocument();
            document.pathKnown = false;
            document.systemFileLoaded = false;
        } else {
            const SaveOutcome saved = saveThroughDialog();
            // Narrower than the abandoned() test used by Open and Close: a cancelled dialog or an
            // empty name doesn't stop the program from leaving.
            if (saved == SaveOutcome::WriteFailed || saved == SaveOutcome::Declined) {
                return false;
            }
            if (saved == SaveOutcome::Written) {
                // The editor only: savedText and the flags keep their values.
                emptyEditor();
            }
        }
    }
    // Said once, and leaving goes on: only the window's place is lost.
    const GeometrySaved saved = saveGeometry();
    // Image trouble brings its own full message; other failures are shown with the name of the
    // settings file, which GeometrySaved carries for this.
    if (!saved.status && saved.status.aboutImage) {
        showImageTrouble(saved.status.error);
    } else if (!saved.status) {
        desktop_.MsgBox("The settings could not be saved.\n\"" + saved.file +
                            "\": " + files::asSentence(saved.status.error),
                        msgbox::OkOnly, "Error");
    }
    return true;
}

}  // namespace larkspur
