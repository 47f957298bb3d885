#pragma once

class QWidget;

namespace toolkit {

// Twips are 1/1440 inch of the screen's logical resolution: 15 a pixel at 96 dpi,
// whatever the device pixel ratio.
namespace twips {
double perPixel(const QWidget* widget = nullptr);
int toPixels(double twips, const QWidget* widget = nullptr);
double fromPixels(int pixels, const QWidget* widget = nullptr);
// Puts a control at (left, top) inside its parent, width x height, all in twips.
void place(QWidget* control, double left, double top, double width, double height);
}  // namespace twips

}  // namespace toolkit
