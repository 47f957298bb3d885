/*
 * Paints one repaint of a text view: the background, the rows that meet the clip with their
 * selection, what an input method composes, then the carets. paint() goes down from the frame's
 * top row and keeps the position where the current line starts in step with it. A wrapped line is
 * drawn whole by its single layout, an unwrapped one segment by segment through drawSegment().
 * Segments are laid out on demand by the layout, so a width that was an estimate may become a
 * measured one during the paint.
 */
#include "toolkit/textrenderer.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "toolkit/textlayout.h"

namespace toolkit {

TextRenderer::TextRenderer(TextLayout& layout, TextEditing& editing)
    : layout_(layout), editing_(editing) {}

// The selection comes in document positions, the layout counts from the segment's start. With
// lineStart 1000 and a segment that starts at column 2048, a selection of 3050 to 3060 is 2 to 12
// here.
void TextRenderer::drawSegment(QPainter& painter, const QPalette& colors, const TextSegment& seg,
                               QPointF at, const QRect& clip, std::size_t lineStart,
                               std::size_t selStart, std::size_t selEnd) {
    // Only the glyphs within the area to paint: a segment holds thousands,
    // and a blink of the caret paints a sliver.
    const QTextLine row = seg.layout.lineAt(0);
    const int length = static_cast<int>(seg.text.size());
    // Right-to-left text is in no left-to-right order on screen: all of it,
    // which the painter's clip cuts.
    const bool ordered = seg.leftToRight;
    // xToCursor() gives the nearest boundary, which may lie inside the clip, past a glyph that
    // shows in part. One unit more at either end keeps that glyph.
    const int from = ordered ? std::max(0, row.xToCursor(clip.left() - at.x()) - 1) : 0;
    const int to =
        ordered ? std::min(length, row.xToCursor(clip.right() + 1 - at.x()) + 1) : length;
    // An empty segment ends here too, as from and to are both 0.
    if (from >= to) {
        return;
    }
    const auto local = [&](std::size_t position) {
        const std::size_t start = lineStart + seg.start;
        return static_cast<int>(
            std::clamp(position, start, start + static_cast<std::size_t>(length)) - start);
    };
    // Held within the visible units, the two ends split them into before, within and after. With
    // no selection here they are equal, and the first and last parts cover everything in the text
    // colour.
    const int selFrom = std::clamp(local(selStart), from, to);
    const int selTo = std::clamp(local(selEnd), from, to);
    if (from == 0 && to == length && selFrom == selTo) {
        // All of it, in one colour: drawn straight from the layout, which
        // spares making runs of its glyphs first.
        painter.setPen(colors.color(QPalette::Text));
        row.draw(&painter, at);
        return;
    }
    if (selFrom < selTo) {
        // In right-to-left text the later cursor lies further left, which gives a negative width;
        // normalized() turns the rectangle round.
        const double left = row.cursorToX(selFrom);
        const double right = row.cursorToX(selTo);
        painter.fillRect(
            QRectF(at.x() + left, at.y(), right - left, layout_.lineHeight()).normalized(),
            colors.brush(QPalette::Highlight));
    }
    auto draw = [&](int begin, int end, QPalette::ColorRole role) {
        if (begin >= end) {
            return;
        }
        painter.setPen(colors.color(role));
        for (const QGlyphRun& run : seg.layout.glyphRuns(begin, end - begin)) {
            painter.drawGlyphRun(at, run);
        }
    };
    draw(from, selFrom, QPalette::Text);
    draw(selFrom, selTo, QPalette::HighlightedText);
    draw(selTo, to, QPalette::Text);
}

QRect TextRenderer::paint(QPainter& painter, const Frame& frame) {
    const QRect& clip = frame.clip;
    const QPalette& colors = *frame.palette;
    painter.fillRect(clip, colors.brush(QPalette::Base));
    painter.setPen(colors.color(QPalette::Text));
    painter.setFont(layout_.font());

    QTextCharFormat selected;
    selected.setBackground(colors.brush(QPalette::Highlight));
    selected.setForeground(colors.brush(QPalette::HighlightedText));
    const std::size_t selStart = frame.selStart;
    const std::size_t selEnd = frame.selEnd;
    const std::size_t lineCount = frame.lineCount;
    const int margin = frame.margin;
    const int height = layout_.lineHeight();
    const QPointF at(frame.originX, margin);

    // What an input method composes is shown at the caret, in the text.
    const bool composing = !frame.preedit.isEmpty();
    // Laid out as one very wide row, so that it does not wrap, and set so that its baseline meets
    // the text's. With an ascent of 12 in the layout and 14 here, the row starts at -2.
    QTextLayout composition(frame.preedit, layout_.font());
    QRect composeAt;
    int composeWidth = 0;
    std::size_t caretLine = 0;
    if (composing) {
        composition.beginLayout();
        QTextLine row = composition.createLine();
        row.setLineWidth(1e6);
        row.setPosition(QPointF(0, layout_.ascent() - row.ascent()));
        composition.endLayout();
        composeAt = frame.caretRect(frame.caret);
        composeWidth = static_cast<int>(std::ceil(row.naturalTextWidth())) + 1;
        caretLine = editing_.lineOf(frame.caret);
    }

    // The first row that meets the area to paint.
    TextEditing::Row row = frame.top;
    // With a margin of 4, rows of 20 and a clip from 64, this is row 3; a clip within the margin
    // gives row 0.
    long index = std::max(0, (clip.top() - margin) / height);
    if (!frame.wrap) {
        row.line = std::min(row.line + static_cast<std::size_t>(index), lineCount);
    } else {
        // Wrapped lines differ in rows, so the walk goes row by row. Past the last one, line
        // becomes lineCount and the loop below paints nothing.
        for (long i = 0; i < index; ++i) {
            if (!editing_.nextRow(row)) {
                row.line = lineCount;
                break;
            }
        }
    }
    // Each line starts one character after the end of the line before.
    std::size_t lineStart = row.line < lineCount ? editing_.positionOf(row.line, 0) : 0;
    // The order of the step matters: lineStart grows by the length of the line just painted before
    // row.line moves on.
    for (; row.line < lineCount && margin + index * height <= clip.bottom();
         lineStart += layout_.lineLength(row.line) + 1, ++row.line) {
        const std::size_t line = row.line;
        const int y = margin + static_cast<int>(index) * height;
        const std::size_t length = layout_.lineLength(line);
        // Cut to the segment and counted from its start: a selection of 95 to 110 over a segment
        // that starts at 100 gives start 0, length 10.
        auto selections = [&](const TextSegment& seg) {
            QList<QTextLayout::FormatRange> ranges;
            const std::size_t from = std::max(selStart, lineStart + seg.start);
            const std::size_t to = std::min(selEnd, lineStart + seg.end);
            if (from < to) {
                ranges.append({static_cast<int>(from - lineStart - seg.start),
                               static_cast<int>(to - from), selected});
            }
            return ranges;
        };
        double endX = 0;
        if (frame.wrap) {
            TextSegment& seg = layout_.segment(line, 0);
            // The layout draws from its first row, so it is raised by the rows above the one to
            // start at. That can be other than 0 only for the first line painted.
            seg.layout.draw(&painter, QPointF(at.x(), y - row.row * height), selections(seg), clip);
            const int rows = editing_.rowsOf(line);
            const QTextLine last = seg.layout.lineAt(rows - 1);
            endX = last.isValid() ? last.naturalTextWidth() : 0;
            // Moves to the line's last row: with 5 rows, entered at row 2, index grows by 2, and
            // the step at the loop's end goes on to the next line.
            index += rows - row.row - 1;
            row.row = rows - 1;
        } else {
            // The segments that meet `part` (in the line's own place), drawn
            // `shift` to the right.
            auto drawPart = [&](const QRect& part, int shift) {
                if (part.isEmpty()) {
                    return;
                }
                painter.setClipRect(part.translated(shift, 0));
                const double left = part.left() - at.x();
                const double right = part.right() + 1 - at.x();
                const std::size_t count = layout_.segmentCount(line);
                std::size_t i = layout_.segmentAtX(line, left);
                // Looked up once, then advanced by widths. segment() has to come before
                // segmentWidth(), or x would advance by an estimate and the next segment be
                // misplaced.
                double x = layout_.segmentX(line, i);
                // Bounded in characters too: characters that measure nothing
                // would never take x to the right edge.
                for (std::size_t drawn = 0; i < count && x < right && drawn < TextLayout::kRowReach;
                     ++i) {
                    TextSegment& seg = layout_.segment(line, i);  // measured now, if it was not
                    drawSegment(painter, colors, seg, QPointF(at.x() + x + shift, y), part,
                                lineStart, selStart, selEnd);
                    x += layout_.segmentWidth(line, i);
                    drawn += static_cast<std::size_t>(seg.text.size());
                }
                // The clip goes again, so that the mark of a selected break and the caret are not
                // cut to this part.
                painter.setClipping(false);
            };
            if (composing && line == caretLine) {
                // The text after the caret makes room for what is being composed.
                const int caretX = composeAt.left();
                drawPart(clip.intersected(QRect(QPoint(INT_MIN / 2, clip.top()),
                                                QPoint(caretX - 1, clip.bottom()))),
                         0);
                // With a clip of 0 to 199, the caret at 100 and 30 pixels composed, this takes 100
                // to 169 of the line and draws it at 130 to 199.
                drawPart(clip.translated(-composeWidth, 0)
                             .intersected(QRect(QPoint(caretX, clip.top()),
                                                QPoint(INT_MAX / 2, clip.bottom()))),
                         composeWidth);
            } else {
                drawPart(clip, 0);
            }
            if (selEnd > lineStart + length && selStart <= lineStart + length &&
                line + 1 < lineCount) {
                endX = layout_.lineWidth(line);
            }
        }
        // A selected line break shows as a little of the selection's colour.
        const int endRowTop = margin + static_cast<int>(index) * height;
        // The break is the character at lineStart + length. The last line has none, so nothing is
        // marked there.
        if (selEnd > lineStart + length && selStart <= lineStart + length && line + 1 < lineCount) {
            painter.fillRect(
                QRectF(at.x() + endX, endRowTop, layout_.averageCharWidth() / 2, height),
                colors.brush(QPalette::Highlight));
        }
        ++index;
        row.row = 0;
    }

    QRect caretAt;
    if (composing) {
        const QRect box(composeAt.left(), composeAt.top(), composeWidth, height);
        if (frame.wrap) {
            painter.fillRect(box, colors.brush(QPalette::Base));  // over the text, when wrapping
        }
        painter.setPen(colors.color(QPalette::Text));
        composition.draw(&painter, QPointF(box.left(), box.top()));
        painter.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
        if (frame.caretWanted) {
            const double x = box.left() + composition.lineAt(0).cursorToX(frame.preeditCursor);
            painter.fillRect(QRectF(x, box.top(), composeAt.width(), height),
                             colors.brush(QPalette::Text));
        }
        // The whole box counts as the caret's place, so that the view's next caret update repaints
        // all that was composed.
        caretAt = box;
    } else if (frame.caretShown) {
        const QRect caret = frame.caretRect(frame.caret);
        if (caret.intersects(clip)) {
            painter.fillRect(caret, colors.brush(QPalette::Text));
        }
        caretAt = caret;
    } else if (frame.caretWanted) {
        // The blink is off: nothing is drawn, but the place is still returned for the next blink
        // to repaint.
        caretAt = frame.caretRect(frame.caret);
    }
    // Drawn whether or not the view has the focus, since a drag may come from elsewhere; a
    // negative position means there is none.
    if (frame.dropCaret >= 0) {
        painter.fillRect(frame.caretRect(static_cast<std::size_t>(frame.dropCaret)),
                         colors.brush(QPalette::Text));
    }
    return caretAt;
}

}  // namespace toolkit
