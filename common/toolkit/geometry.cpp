#include "toolkit/geometry.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

int index(OuterGeometry::Side side) {
    return static_cast<int>(side);
}

long long overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
}

// The pixels a frame keeps clear of each edge of an available area so that it
// lies inside in device pixels too. Away from a ratio of 1 the pixel sizes Qt
// reports are rounded from device pixels: the area by up to half a pixel, the
// frame's sides by up to half a pixel, and at a fractional ratio the window's
// own edges by up to a device pixel more.
int roundingAllowance(double ratio) {
    if (!(ratio > 0) || std::abs(ratio - 1) < 1e-9) {
        return 0;
    }
    if (std::abs(ratio - std::round(ratio)) < 1e-9) {
        return 1;
    }
    return static_cast<int>(std::ceil(1 + 1 / ratio));
}

// `start` moved the least onto [from, from + length - size], `allowance` clear
// of both ends as far as the room allows.
int keptWithin(int start, int size, int from, int length, int allowance) {
    const int room = length - size;
    const int clear = std::min(allowance, room / 2);
    return std::clamp(start, from + clear, from + room - clear);
}

}  // namespace

void OuterGeometry::design(const QRect& inner) {
    designedInner_ = inner;
    for (auto& side : pending_) {
        side.reset();
    }
}

void OuterGeometry::ask(Side side, int pixels) {
    pending_[index(side)] = pixels;
}

void OuterGeometry::settle(const QRect& outer, const QMargins& frame) {
    designedInner_.reset();
    for (auto& side : pending_) {
        side.reset();
    }
    settled_ = outer;
    frame_ = frame;
}

std::optional<QRect> OuterGeometry::resettle(const QMargins& frameNow) {
    if (!settled_ || frameNow == frame_) {
        return std::nullopt;
    }
    std::optional<QRect> again = settled_;
    settled_.reset();
    return again;
}

bool OuterGeometry::pending() const {
    return designedInner_ || std::any_of(std::begin(pending_), std::end(pending_),
                                         [](const auto& side) { return side.has_value(); });
}

QRect OuterGeometry::outer(const QRect& innerNow, int menuBar, const QMargins& frame,
                           const std::vector<ScreenArea>& screens) const {
    QRect result = designedInner_ ? designedInner_->adjusted(0, -menuBar, 0, 0).marginsAdded(frame)
                                  : innerNow.marginsAdded(frame);
    for (Side side : {Side::Height, Side::Width, Side::Top, Side::Left}) {
        if (pending_[index(side)]) {
            result = withSide(result, side, *pending_[index(side)]);
        }
    }
    // A restored position is the user's own and is left where it is.
    const bool positionDesigned =
        designedInner_ && !pending_[index(Side::Top)] && !pending_[index(Side::Left)];
    return positionDesigned ? keptInside(result, screens) : result;
}

QRect OuterGeometry::withSide(QRect outer, Side side, int pixels) {
    switch (side) {
        case Side::Height:
            outer.setHeight(pixels);
            break;
        case Side::Width:
            outer.setWidth(pixels);
            break;
        case Side::Top:
            outer.moveTop(pixels);
            break;
        case Side::Left:
            outer.moveLeft(pixels);
            break;
    }
    return outer;
}

bool OuterGeometry::showable(Side side, const QRect& outer, const QMargins& frame,
                             const std::vector<ScreenArea>& screens) {
    if (screens.empty()) {
        return true;
    }
    const QRect corner(outer.topLeft(), outer.size().expandedTo(QSize(1, 1)));
    if (std::none_of(screens.begin(), screens.end(), [&](const ScreenArea& screen) {
            return screen.geometry.intersects(corner);
        })) {
        return false;
    }
    if (side == Side::Height) {
        return outer.height() > frame.top() + frame.bottom() &&
               std::any_of(screens.begin(), screens.end(), [&](const ScreenArea& screen) {
                   return outer.height() <= screen.available.height();
               });
    }
    if (side == Side::Width) {
        return outer.width() > frame.left() + frame.right() &&
               std::any_of(screens.begin(), screens.end(), [&](const ScreenArea& screen) {
                   return outer.width() <= screen.available.width();
               });
    }
    return true;
}

QRect OuterGeometry::keptInside(const QRect& outer, const std::vector<ScreenArea>& screens) {
    if (screens.empty()) {
        return outer;
    }
    // The first of equals: the first screen when the window lies on none.
    const ScreenArea& screen = *std::max_element(
        screens.begin(), screens.end(), [&](const ScreenArea& a, const ScreenArea& b) {
            return overlap(outer, a.available) < overlap(outer, b.available);
        });
    const QRect& area = screen.available;
    if (outer.width() > area.width() || outer.height() > area.height()) {
        return outer;
    }
    const int allowance = roundingAllowance(screen.devicePixelRatio);
    QRect inside = outer;
    inside.moveLeft(keptWithin(outer.left(), outer.width(), area.left(), area.width(), allowance));
    inside.moveTop(keptWithin(outer.top(), outer.height(), area.top(), area.height(), allowance));
    return inside;
}

}  // namespace toolkit
