/*
 * Supplies the toolkit with this program's icon path pattern, application name and desktop entry
 * name.
 */
#include "penwick.h"

#include "toolkit/application.h"

namespace penwick {

QIcon penwickIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/penwick-%1.png"));
}

void setUpApplication() {
    toolkit::setUpApplication("penwick", QStringLiteral("org.example.penwick"));
}

}  // namespace penwick
