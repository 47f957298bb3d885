#include "penwick.h"

namespace penwick {

QIcon penwickIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/penwick-%1.png"));
}

}  // namespace penwick
