#pragma once

#include <QString>
#include <algorithm>
#include <climits>
#include <cstddef>

class QAccessibleInterface;
class QObject;

namespace toolkit {

// What a screen reader sees of a TextView: its text, caret and selection,
// read a few lines at a time so that a big document costs what a small one
// does. The view's own events for the reader stay with the view.

// Qt counts offsets in int; a position beyond that is the last one it can name.
inline int toInt(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

// For QAccessible::installFactory: the interface of a TextView, else null.
QAccessibleInterface* textViewAccessible(const QString& className, QObject* object);

}  // namespace toolkit
