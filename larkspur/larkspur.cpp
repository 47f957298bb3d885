#include "larkspur.h"

#include "toolkit/application.h"

namespace larkspur {

QIcon larkspurIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/larkspur-%1.png"));
}

void setUpApplication() {
    // The configuration dialog closes before the editor window appears.
    toolkit::setUpApplication("larkspur", QStringLiteral("org.example.larkspur"));
}

}  // namespace larkspur
