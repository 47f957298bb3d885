#pragma once

#include <QIcon>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "files/drivepath.h"
#include "files/settings.h"
#include "files/status.h"
#include "files/textfile.h"
#include "text/document.h"
#include "toolkit/commondialog.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

// What the three windows share: the names they use from the common layers,
// the records of the document and of the folders, and the icon.
namespace larkspur {

using desktop::Desktop;
using desktop::DialogAnswer;
using desktop::FileDialogRequest;
using desktop::Printer;
using files::checkReadable;
using files::hostPath;
using files::kMaxTextFileSize;
using files::locate;
using files::Location;
using files::readTextFile;
using files::SettingsReader;
using files::SettingsWriter;
using files::SettingValue;
using files::Status;
using files::TextFileRead;
using files::writeTextFile;
using toolkit::CommandButton;
using toolkit::CommonDialog;
using toolkit::Form;
using toolkit::Frame;
using toolkit::Label;
using toolkit::Line;
using toolkit::MenuItem;
using toolkit::Picture;
using toolkit::TextBox;
using toolkit::TextField;
namespace msgbox = desktop::msgbox;
namespace twips = toolkit::twips;

// The text as last loaded, saved or cleared: a snapshot of the document at
// that moment, sharing its buffers rather than holding the bytes twice.
class SavedText {
public:
    SavedText& operator=(text::Document::Snapshot snapshot) {
        snapshot_ = std::move(snapshot);
        return *this;
    }
    // Bytes that no document holds (the empty text of a cleared editor).
    SavedText& operator=(std::string&& bytes) {
        snapshot_ = text::Document::Snapshot(std::make_shared<const std::string>(std::move(bytes)));
        return *this;
    }
    operator const text::Document::Snapshot&() const { return snapshot_; }
    std::string bytes() const { return snapshot_.text(); }
    friend bool operator==(const SavedText& saved, std::string_view bytes) {
        return saved.snapshot_.equals(bytes);
    }
    friend std::ostream& operator<<(std::ostream& out, const SavedText& saved) {
        return out << saved.bytes();
    }

private:
    text::Document::Snapshot snapshot_;
};

// The document on screen and where it came from.
struct DocumentState {
    SavedText savedText;
    std::string systemFilePath;
    std::string loadedSystemFilePath;
    bool pathKnown = false;
    bool openedByDialog = false;
    bool systemFileLoaded = false;
    bool skipGeometry = false;
};

// The boot drive and Windows folders the System Files menu opens.
struct FolderConfig {
    std::string bootDrive;
    std::string win95Folder;
    std::string win31Folder;
    std::string chineseWinFolder;
};

inline constexpr char allReadableFilter[] =
    "All Readable Files|*.txt;*.ini;*.bat;*.sys;*.dos;*.theme;*.html;*.htm"
    "|Text Files (*.txt)|*.txt|Ini Files(*.ini)|*.ini|Batch Files(*.bat)|*.bat"
    "|System Files (*.sys,*.dos)|*.sys;*.dos|PLUS ! Theme Files|*.theme"
    "|Internet Document(*.html,*.htm)|*.html;*.htm";

inline constexpr char configFile[] = "c:\\Larkspur.cfg";
inline constexpr char sizeFile[] = "c:\\LSsize.cfg";
inline constexpr char stateFile[] = "c:\\LSstate.cfg";

// The icon shared by the three windows.
QIcon larkspurIcon();

// What the program settles before its first window, under its own names:
// its saves' temporary files are named after larkspur, and its desktop entry
// is org.example.larkspur (toolkit::setUpApplication says what else).
void setUpApplication();

}  // namespace larkspur
