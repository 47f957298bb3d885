#pragma once

#include <QMargins>
#include <QRect>
#include <optional>
#include <vector>

namespace toolkit {

// One screen as a window sees it: the whole of it, and the part left to
// windows (without panels and docks).
struct ScreenArea {
    QRect geometry;
    QRect available;
    // Device pixels to a pixel.
    double devicePixelRatio = 1;
};

// Where a top-level window's outer frame should be, in pixels: the inner area
// it was designed with, the outer sides the program asked for, and the frame
// thickness as last seen. The window system reports the frame only after the
// window is shown, so until then the outer rectangle is an estimate and stays
// pending; once the frame is known it is applied exactly and settled. The
// frame a window reports as it leaves the maximized state is still the
// maximized one (thinner), so a settled rectangle is applied once more when
// the frame changes soon after.
class OuterGeometry {
public:
    enum class Side { Height, Width, Top, Left };

    // The designed inner area (below the menu bar), on screen. Forgets the sides
    // asked for before.
    void design(const QRect& inner);
    void ask(Side side, int pixels);
    bool pending() const;
    // Applied as `outer` with the frame known to be `frame`: nothing is
    // pending any more.
    void settle(const QRect& outer, const QMargins& frame);
    // The rectangle last settled, to apply again, when the frame is no longer
    // the one it was settled with; once only.
    std::optional<QRect> resettle(const QMargins& frameNow);

    // The frame as last settled with, if ever.
    std::optional<QMargins> frame() const { return frame_; }

    // The outer rectangle to give the window: the designed inner area with the
    // menu bar above it, or else the window's inner rectangle now, inside
    // `frame`, with every side asked for put in. A window whose position is
    // still the designed one is moved onto its screen's available area when
    // it fits there.
    QRect outer(const QRect& innerNow, int menuBar, const QMargins& frame,
                const std::vector<ScreenArea>& screens) const;

    static QRect withSide(QRect outer, Side side, int pixels);

    // Whether a window may take `outer` after its `side` was set: some part of
    // it lies on a screen, and a new height or width leaves room inside the
    // frame and fits into some screen's available area. Nothing to judge
    // against (no screens): anything goes.
    static bool showable(Side side, const QRect& outer, const QMargins& frame,
                         const std::vector<ScreenArea>& screens);

    // `outer` moved the least distance onto the available area of the screen
    // holding most of it (the first screen when none does), when it fits
    // there; else unchanged. On a scaled screen it keeps a pixel or two clear
    // of the area's edges, as far as there is room, so that its device pixels
    // lie inside as well.
    static QRect keptInside(const QRect& outer, const std::vector<ScreenArea>& screens);

private:
    std::optional<int> pending_[4];
    std::optional<QRect> designedInner_;
    std::optional<QMargins> frame_;
    std::optional<QRect> settled_;
};

}  // namespace toolkit
