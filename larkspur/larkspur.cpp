#include "larkspur.h"

namespace larkspur {

QIcon larkspurIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/larkspur-%1.png"));
}

}  // namespace larkspur
