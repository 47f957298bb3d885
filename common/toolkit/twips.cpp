/*
 * Converts between twips and pixels by the resolution of the screen a widget is on, or of the
 * primary screen when no widget is given.
 */
#include "toolkit/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace toolkit {

namespace twips {

double perPixel(const QWidget* widget) {
    QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen || screen->logicalDotsPerInchY() <= 0) {
        // With no usable screen, 96 dpi is assumed: 1440 / 96 = 15.
        return 15.0;
    }
    return 1440.0 / screen->logicalDotsPerInchY();
}

int toPixels(double twips, const QWidget* widget) {
    // Rounds to the nearest pixel: 100 twips at 15 a pixel gives 7.
    return static_cast<int>(std::lround(twips / perPixel(widget)));
}

double fromPixels(int pixels, const QWidget* widget) {
    return pixels * perPixel(widget);
}

void place(QWidget* control, double left, double top, double width, double height) {
    control->setGeometry(toPixels(left, control), toPixels(top, control), toPixels(width, control),
                         toPixels(height, control));
}

}  // namespace twips

}  // namespace toolkit
