#pragma once

#include <QPalette>
#include <QRect>
#include <QString>
#include <cstddef>
#include <functional>

#include "toolkit/textediting.h"

class QPainter;

namespace toolkit {

class TextLayout;
struct TextSegment;

// Paints what a TextView shows of its document: the rows that meet the area
// to paint, the selection and a selected line break, what an input method is
// composing, and the carets. The view says what is where; this draws it, and
// lays out no more of a line than is on screen.
class TextRenderer {
public:
    TextRenderer(TextLayout& layout, TextEditing& editing);

    // One paint: what is shown and where.
    struct Frame {
        QRect clip;
        const QPalette* palette = nullptr;
        TextEditing::Row top;  // the first row on screen
        std::size_t lineCount = 1;
        bool wrap = false;
        double originX = 0;  // where the rows' left edge is, however far scrolled
        int margin = 0;      // above the first row
        std::size_t selStart = 0;
        std::size_t selEnd = 0;
        std::size_t caret = 0;
        bool caretWanted = false;  // the view has the focus and is enabled
        bool caretShown = false;   // and the blink is on
        long dropCaret = -1;       // where a drop would land, when one is dragged over
        QString preedit;           // what an input method composes, at the caret
        int preeditCursor = 0;
        // Where a caret at a position is drawn, asked when it is needed: the
        // caret's place may change as the rows it is on are measured.
        std::function<QRect(std::size_t)> caretRect;
    };
    // Paints the frame; returns where the caret is (drawn or not), so that
    // a blink repaints only that.
    QRect paint(QPainter& painter, const Frame& frame);

private:
    void drawSegment(QPainter& painter, const QPalette& colors, const TextSegment& seg, QPointF at,
                     const QRect& clip, std::size_t lineStart, std::size_t selStart,
                     std::size_t selEnd);

    TextLayout& layout_;
    TextEditing& editing_;
};

}  // namespace toolkit
