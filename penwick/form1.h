#pragma once

#include <QIcon>
#include <QPointer>
#include <string>
#include <vector>

#include "about.h"
#include "files/identity.h"
#include "files/settings.h"
#include "files/textfile.h"
#include "penwick.h"

namespace penwick {

// The file types of Open, Save As and the save prompt when the program ends.
inline constexpr char openFilter[] =
    "Files can be opened by Penwick|*.txt;*.bat;*.html;*.htm|Text Files(*.txt)|*.txt"
    "|Batch Files(*.bat)|*.bat|HTML Document(*.html, *.htm)|*.html;*.htm|All Files|*.*";

// The file types of Close's save prompt.
inline constexpr char closeSaveFilter[] =
    "Text Files(*.txt)|*.txt|Batch Files(*.bat)|*.bat|HTML Document(*.html)|*.html"
    "|All Files|*.*";

inline constexpr char sizeFile[] = "size.dat";
inline constexpr char fontFile[] = "font.dat";

// The editor window. The document lives in the controls: the unsaved-changes
// marker in txtContent->Tag, the path in CommonDialog1.FileName, the status
// line in StatusDisplay's caption.
class Form1 : public Form {
    Q_OBJECT
public:
    // The settings files always go to `currentFolder`, whatever the file
    // dialogs do to the process's own current folder.
    Form1(Desktop& desktop, std::string currentFolder);

    // The About window while it is open, else null.
    About* aboutWindow() const { return about_; }

    Label* StatusDisplay;
    TextBox* txtContent;
    CommonDialog CommonDialog1;

    MenuItem* mnuFile;
    MenuItem* mnuOpenItem;
    MenuItem* mnuCloseItem;
    MenuItem* mnuSaveItem;
    MenuItem* mnuSaveAsItem;
    MenuItem* mnuPrintItem;
    MenuItem* mnuExitItem;
    MenuItem* mnuEdit;
    MenuItem* mnuCutItem;
    MenuItem* mnuCopyItem;
    MenuItem* mnuPasteItem;
    MenuItem* mnuClearItem;
    MenuItem* mnuFontItem;
    MenuItem* mnuFontColorItem;
    MenuItem* mnuDateItem;
    MenuItem* mnuAbout;
    MenuItem* mnuAboutItem;

protected:
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(bool& cancel) override;

private slots:
    void txtContent_Change();
    void txtContent_MouseMove();
    void mnuOpenItem_Click();
    void mnuCloseItem_Click();
    void mnuSaveItem_Click();
    void mnuSaveAsItem_Click();
    void mnuPrintItem_Click();
    void mnuExitItem_Click();
    void mnuCutItem_Click();
    void mnuCopyItem_Click();
    void mnuPasteItem_Click();
    void mnuClearItem_Click();
    void mnuFontItem_Click();
    void mnuFontColorItem_Click();
    void mnuDateItem_Click();
    void mnuAboutItem_Click();

private:
    struct UnwrittenFile {
        std::string path;
        std::string reason;
    };

    void buildMenus();
    void connectHandlers();

    std::string settingsPath(const char* name) const;
    bool readSettingsFile(const char* name, std::vector<SettingValue>& fields) const;
    void writeSettingsFile(const char* name, const std::vector<SettingValue>& values,
                           std::vector<UnwrittenFile>& unwritten) const;
    bool applySettings(bool sizeRead, const std::vector<SettingValue>& size,
                       const std::vector<SettingValue>& font);
    void reportUnwritten(const std::vector<UnwrittenFile>& unwritten);

    bool chooseFile(bool (CommonDialog::*show)(), const char* filter);
    bool writeDocument();
    void reportFailedOpen(const TextFileRead& read);
    std::string documentName() const;
    bool copySelection();
    Status printDocument();

    Desktop& desktop_;
    std::string currentFolder_;
    // The document path before the last file dialog, put back when it chose nothing.
    std::string previousPath_;
    // The file the document came from or went to, to see another program's
    // changes to it before the next save.
    files::KnownFile knownFile_;
    QPointer<About> about_;
};

}  // namespace penwick
