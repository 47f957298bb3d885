#pragma once

#include <QAccessibleTextInterface>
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

// A piece of text as Qt's default boundary rules read it (words, sentences,
// lines): the view asks it of the lines around an offset.
class AccessibleStretch : public QAccessibleTextInterface {
public:
    explicit AccessibleStretch(QString text) : text_(std::move(text)) {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(text_.size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = -1;
        return QString();
    }

private:
    QString text_;
};

// For QAccessible::installFactory: the interface of a TextView, else null.
QAccessibleInterface* textViewAccessible(const QString& className, QObject* object);

}  // namespace toolkit
