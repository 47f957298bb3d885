#pragma once

#include <QPointer>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "files/identity.h"
#include "larkspur.h"

namespace larkspur {

class Form2;
class Form3;

// The editor window.
class Form1 : public Form {
    Q_OBJECT
public:
    // Cancelled, WriteFailed and Declined (the file changed on disk, and the
    // person chose to keep those changes) are all an abandoned save; only
    // leaving the program tells them apart: it stays open when a document is
    // still to be saved.
    enum class SaveOutcome { Written, NoName, Cancelled, WriteFailed, Declined };
    static bool abandoned(SaveOutcome outcome) {
        return outcome == SaveOutcome::Cancelled || outcome == SaveOutcome::WriteFailed ||
               outcome == SaveOutcome::Declined;
    }

    // Drive paths ("c:\...") are looked up under `dataFolder`.
    Form1(Desktop& desktop, std::string dataFolder);

    Status loadFolderConfig();
    void restoreGeometry();
    // On failure, `file` names the settings file that could not be written.
    struct [[nodiscard]] GeometrySaved {
        Status status;
        std::string file;
    };
    GeometrySaved saveGeometry();
    void loadSystemFile();
    SaveOutcome saveThroughDialog();
    // Unsaved changes: the text differs from what was last loaded, saved or cleared.
    bool documentChanged() const;

    Desktop& desktop() const { return desktop_; }
    // The file a drive path names, on a folder or inside a disk image.
    Location hostFile(const std::string& drivePath) const;
    // A message about the disk image a drive lives on, in place of the
    // command's own, whose advice would not help.
    void showImageTrouble(const std::string& message) const;

    DocumentState document;
    const FolderConfig& folders() const { return folders_; }
    // Puts back what a failed read of the configuration file left half-changed.
    void setFolders(const FolderConfig& folders) { folders_ = folders; }

    TextBox* txtFile;
    CommonDialog CommonDialog1;

    MenuItem* mnuFile;
    MenuItem* mnuItemOpen;
    MenuItem* mnuItemSave;
    MenuItem* mnuItemPrint;
    MenuItem* mnuItemClose;
    MenuItem* mnuitemconfig;
    MenuItem* mnuItemExit;
    MenuItem* mnuitemsys;
    MenuItem* mnuitemautobat;
    MenuItem* mnuitemautodos;
    MenuItem* mnuitemconsys;
    MenuItem* mnuitemcondos;
    MenuItem* mnuitemwin95;
    MenuItem* mnuitemwin95ini;
    MenuItem* mnuitemsys95ini;
    MenuItem* win31;
    MenuItem* win31winini;
    MenuItem* win31sysini;
    MenuItem* cwin;
    MenuItem* cwinwinini;
    MenuItem* cwinsysini;
    MenuItem* mnuItemHelp;
    MenuItem* mnuItemAbout;

protected:
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(bool& cancel) override;

private slots:
    void txtFile_Change();
    void mnuItemOpen_Click();
    void mnuItemSave_Click();
    void mnuItemPrint_Click();
    void mnuItemClose_Click();
    void mnuitemconfig_Click();
    void mnuItemExit_Click();
    void mnuitemautobat_Click();
    void mnuitemautodos_Click();
    void mnuitemconsys_Click();
    void mnuitemcondos_Click();
    void mnuitemwin95ini_Click();
    void mnuitemsys95ini_Click();
    void win31winini_Click();
    void win31sysini_Click();
    void cwinwinini_Click();
    void cwinsysini_Click();
    void mnuItemAbout_Click();

private:
    void buildMenus();
    void connectHandlers();

    void chooseSystemFile(const std::string& path);
    bool saveBeforeLoading();
    Status canBeRead(const std::string& drivePath) const;
    Status writeSettingsFile(const char* drivePath, std::initializer_list<SettingValue> values);
    // The text in pieces, as TextBox::TextPieces gives it.
    bool writeStraight(const std::string& drivePath, std::vector<std::string_view> text);
    SaveOutcome writeReported(const std::string& shownName, const Location& file,
                              std::vector<std::string_view> text);
    void loaded(const Location& file, const TextFileRead& read);
    std::string documentName() const;
    Status printDocument();
    void emptyEditor();
    void clearDocument();
    bool leaveProgram();
    void showConfiguration();

    Desktop& desktop_;
    std::string dataFolder_;
    FolderConfig folders_;
    // What a System Files command replaced, put back when saving first is abandoned.
    std::string previousSystemFilePath_;
    bool previousPathKnown_ = false;
    // The file the document came from or went to, to see another program's
    // changes to it before the next save.
    files::KnownFile knownFile_;
    QPointer<Form2> form2_;
    QPointer<Form3> form3_;
};

}  // namespace larkspur
