#pragma once

#include <QIcon>

#include "desktop/desktop.h"
#include "files/drivepath.h"
#include "files/settings.h"
#include "files/status.h"
#include "files/textfile.h"
#include "toolkit/commondialog.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

// What the two windows share: the names they use from the common layers, and
// the picture.
namespace penwick {

using desktop::DateTime;
using desktop::Desktop;
using desktop::DialogAnswer;
using desktop::FontChoice;
using desktop::Printer;
using files::hostPath;
using files::kMaxTextFileSize;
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
using toolkit::Label;
using toolkit::Line;
using toolkit::MenuItem;
using toolkit::Picture;
using toolkit::TextBox;
namespace colors = toolkit::colors;
namespace msgbox = desktop::msgbox;
namespace twips = toolkit::twips;

// The picture of the editor window and the About window.
QIcon penwickIcon();

// What the program settles before its first window, under its own names:
// its saves' temporary files are named after penwick, and its desktop entry
// is org.example.penwick (toolkit::setUpApplication says what else).
void setUpApplication();

}  // namespace penwick
