/*
 * Lets assistive technology read, select, scroll and edit a text view through Qt's accessibility
 * interfaces. The adapter holds no text state of its own: each query goes to the view, so answers
 * follow its current document, caret and layout. Offsets are the view's character positions
 * narrowed to int, and mouse points arrive and rectangles leave in screen coordinates. Line
 * queries are worked out from line starts and lengths, while word and sentence queries run Qt's
 * rules on a window of text around the offset. Edits set the view's selection or name a range,
 * then use the view's own editing calls.
 */
#include "toolkit/textview_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QPalette>
#include <algorithm>
#include <climits>
#include <utility>

#include "toolkit/textview.h"

namespace toolkit {

// TextView names this class a friend, which is what lets it call private members such as
// positionOf(), rowIndexOf() and deleteRange(). Renaming it or moving it to another namespace
// breaks that access.
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The cast is sound because the constructor accepts nothing but a TextView.
    TextView* view() const { return static_cast<TextView*>(widget()); }

    // The result travels as void*, so each cast must first pick the right base: with several
    // bases, the text interfaces lie at other addresses than the object itself. Returning plain
    // `this` would hand Qt a pointer to the wrong part.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = view()->isEnabled();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // Only Value is the document's text; name, description and the rest come from the widget as
    // usual.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return view()->wholeText();
        }
        return QAccessibleWidget::text(t);
    }

    // There is at most one selection, at index 0. Any other index, or no selection, gives 0 and 0.
    // The ends come out in ascending order even when the caret stands before the anchor.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && view()->hasSelection()) {
            *start = toInt(view()->selectionStart());
            *end = toInt(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // The view has a single selection, so adding one replaces what was selected.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Setting the caret where it already is brings the anchor to it, which drops the selection
    // without moving the caret.
    void removeSelection(int) override { view()->setCaretPosition(view()->caretPosition()); }
    // Start becomes the anchor and end the caret. Negative offsets count as 0, since cast to an
    // unsigned type they would become huge positions and land at the end of the text.
    void setSelection(int, int start, int end) override {
        view()->setSelection(static_cast<std::size_t>(std::max(0, start)),
                             static_cast<std::size_t>(std::max(0, end)));
    }
    int cursorPosition() const override { return toInt(view()->caretPosition()); }
    void setCursorPosition(int position) override {
        view()->setCaretPosition(static_cast<std::size_t>(std::max(0, position)));
    }
    QString text(int start, int end) const override {
        if (start < 0 || end < start) {
            return QString();
        }
        return view()->textBetween(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    }
    int characterCount() const override { return toInt(view()->chars_); }

    // Lines and paragraphs are the same thing here: a document line with its break, however many
    // rows it wraps to.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            return lineAround(offset, 0, start, end);
        }
        if (type == QAccessible::CharBoundary) {
            const auto from = static_cast<std::size_t>(std::clamp(offset, 0, characterCount()));
            // The view's own caret step decides how far a character reaches, so it can span more
            // than one UTF-16 unit. At the end of the text the range is empty: start and end both
            // equal the count.
            const std::size_t to =
                from < view()->chars_ ? view()->editing_.nextPosition(from) : from;
            *start = toInt(from);
            *end = toInt(to);
            return view()->textBetween(from, to);
        }
        // Without a boundary the answer is about the entire text, so a window around the offset
        // would not do.
        if (type == QAccessible::NoBoundary) {
            return AccessibleStretch(view()->wholeText()).textAtOffset(offset, type, start, end);
        }
        if (offset == characterCount()) {
            // Nothing is at the end; Qt's rules would look for it for ever.
            *start = *end = -1;
            return QString();
        }
        return nearby(offset, start, end,
                      [type](const AccessibleStretch& w, int at, int* s, int* e) {
                          return w.textAtOffset(at, type, s, e);
                      });
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            return lineAround(offset, -1, start, end);
        }
        if (type == QAccessible::NoBoundary) {
            return AccessibleStretch(view()->wholeText())
                .textBeforeOffset(offset, type, start, end);
        }
        // Unlike textAtOffset(), the end of the text is passed on here, as there can still be a
        // word or sentence before it.
        return nearby(offset, start, end,
                      [type](const AccessibleStretch& w, int at, int* s, int* e) {
                          return w.textBeforeOffset(at, type, s, e);
                      });
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            return lineAround(offset, 1, start, end);
        }
        if (type == QAccessible::NoBoundary) {
            return AccessibleStretch(view()->wholeText()).textAfterOffset(offset, type, start, end);
        }
        return nearby(offset, start, end,
                      [type](const AccessibleStretch& w, int at, int* s, int* e) {
                          return w.textAfterOffset(at, type, s, e);
                      });
    }

    // Goes from offset to line and column, then to a row counted from the top visible one. That
    // index may be negative, so a character scrolled out of sight gets a rectangle outside the
    // viewport.
    QRect characterRect(int offset) const override {
        TextView* v = view();
        const auto position = static_cast<std::size_t>(std::clamp(offset, 0, characterCount()));
        const std::size_t line = v->lineOfPosition(position);
        const std::size_t column = v->columnOfPosition(position);
        const long index = v->rowIndexOf(line, v->layout_.rowOf(line, column));
        const double x = v->layout_.xOf(line, column);
        const std::size_t next =
            column < v->layout_.lineLength(line) ? v->layout_.nextColumn(line, column) : column;
        // At the end of a line no next column exists to measure to, so an average character width
        // stands in.
        const double right =
            next != column ? v->layout_.xOf(line, next) : x + v->layout_.averageCharWidth();
        // Far along a very long line x can exceed what an int holds, and converting such a double
        // is undefined. Half the int range also leaves room for the additions that follow. The
        // width is at least 1, even when the next column is not to the right.
        const QRect local(
            static_cast<int>(std::clamp(v->originX() + x, INT_MIN / 2.0, INT_MAX / 2.0)),
            v->rowRect(index).top(), std::max(1, static_cast<int>(right - x)),
            v->layout_.lineHeight());
        return QRect(v->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    // A point outside the viewport gives -1 and not the nearest character.
    int offsetAtPoint(const QPoint& point) const override {
        TextView* v = view();
        const QPoint local = v->viewport()->mapFromGlobal(point);
        if (!v->viewport()->rect().contains(local)) {
            return -1;
        }
        return toInt(v->positionAt(local));
    }
    // Only the start counts: the row holding it is the target, which in a wrapped line need not be
    // the line's first row.
    void scrollToSubstring(int start, int) override {
        TextView* v = view();
        const auto position = static_cast<std::size_t>(std::clamp(start, 0, characterCount()));
        const std::size_t line = v->lineOfPosition(position);
        v->scrollToRow({line, v->layout_.rowOf(line, v->columnOfPosition(position))});
    }
    // In the keys and formats of Qt's own text widgets, which the AT-SPI
    // bridge translates. One font and one pair of colours: the whole text is
    // one run.
    QString attributes(int offset, int* start, int* end) const override {
        const int count = characterCount();
        if (offset == -2) {  // the caret, as IAccessible2 counts
            offset = cursorPosition();
        }
        // -1 stands for the end of the text. With 120 characters it becomes 120, which is accepted
        // below, while 121 and -3 are refused.
        if (offset == -1) {
            offset = count;
        }
        if (offset < 0 || offset > count) {
            *start = *end = -1;
            return QString();
        }
        *start = 0;
        *end = count;
        const TextView* v = view();
        const QFont font = v->font();
        QString out;
        QString family = font.family();
        // The bridge splits on these without reading escapes; a name holding
        // one would break its parse of every attribute after it.
        family.remove(QLatin1Char(';')).remove(QLatin1Char(':'));
        // Backslashes go first. Done later, this step would double the ones added for the other
        // characters: "a,b" must become "a\,b", not "a\\,b".
        family.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char(','), QLatin1String("\\,"))
            .replace(QLatin1Char('='), QLatin1String("\\="))
            .replace(QLatin1Char('"'), QLatin1String("\\\""));
        if (!family.isEmpty()) {
            out += QLatin1String("font-family:\"") + family + QLatin1String("\";");
        }
        // A font set in pixels reports a point size of -1, so its size is converted at 72 points
        // to the inch: 16 pixels at 96 dpi make 12pt.
        double points = font.pointSizeF();
        if (points <= 0 && font.pixelSize() > 0) {
            points = font.pixelSize() * 72.0 / std::max(1, v->logicalDpiY());
        }
        if (qRound(points) > 0) {
            out += QStringLiteral("font-size:%1pt;").arg(qRound(points));
        }
        // Only two weights are told apart, so anything heavier than Normal, Medium included, is
        // reported as bold.
        out += font.weight() > QFont::Normal ? QLatin1String("font-weight:bold;")
                                             : QLatin1String("font-weight:normal;");
        out += font.style() == QFont::StyleItalic    ? QLatin1String("font-style:italic;")
               : font.style() == QFont::StyleOblique ? QLatin1String("font-style:oblique;")
                                                     : QLatin1String("font-style:normal;");
        if (font.underline()) {
            out += QLatin1String("text-underline-style:solid;text-underline-type:single;");
        }
        auto rgb = [](const QColor& c) {
            return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
        };
        out += QLatin1String("background-color:") + rgb(v->palette().color(QPalette::Base)) +
               QLatin1Char(';');
        out += QLatin1String("color:") + rgb(v->palette().color(QPalette::Text)) + QLatin1Char(';');
        return out;
    }

    // Empty, reversed and negative ranges are ignored.
    void deleteText(int start, int end) override {
        if (start >= 0 && end > start) {
            view()->deleteRange(static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                                text::EditKind::Single);
        }
    }
    // Placing the caret first drops any selection; otherwise the view would put the text in place
    // of it.
    void insertText(int offset, const QString& text) override {
        view()->setCaretPosition(static_cast<std::size_t>(std::max(0, offset)));
        view()->insertText(text);
    }
    // The range must be selected before the insertion, because the view's insertText() replaces
    // the selection. With start equal to end it is a plain insertion.
    void replaceText(int start, int end, const QString& text) override {
        setSelection(0, start, end);
        view()->insertText(text);
    }

private:
    // Qt's own word, sentence and character rules, run over the lines around
    // offset instead of the whole text. A line break always ends a word and a
    // sentence, so within whole lines the rules find what they find in the
    // whole text; an answer that reaches the edge of the lines read (a run of
    // empty lines is one item to Qt) is asked again over more of them. Within
    // one line the rules look no further than the word moves do.
    template <typename Ask>
    QString nearby(int offset, int* start, int* end, Ask ask) const {
        if (offset < 0 || offset > characterCount()) {
            *start = *end = -1;
            return QString();
        }
        TextView* v = view();
        const std::size_t count = v->chars_;
        const auto position = static_cast<std::size_t>(offset);
        const std::size_t line = v->lineOfPosition(position);
        const std::size_t lines = v->document_.lineCount();
        for (std::size_t around = 1;; around *= 4) {
            const std::size_t first = line > around ? line - around : 0;
            const std::size_t last = std::min(line + around, lines - 1);
            std::size_t from = v->positionOf(first, 0);
            // The window takes in the last line's break, one character, unless it is the final
            // line, which has none.
            std::size_t to =
                v->positionOf(last, 0) + v->layout_.lineLength(last) + (last + 1 < lines ? 1 : 0);
            // Must be worked out before the clamping below, which hides whether the lines went
            // beyond kWordReach. Once capped, more lines would give the same window, so the answer
            // found is final.
            const bool capped = from + TextEditing::kWordReach < position ||
                                to > position + TextEditing::kWordReach;
            // Tests before subtracting, since the positions are unsigned and would wrap near the
            // start of the text.
            from = std::max(
                from, position > TextEditing::kWordReach ? position - TextEditing::kWordReach : 0);
            to = std::min(to, position + TextEditing::kWordReach);
            const AccessibleStretch stretch(v->textBetween(from, to));
            const QString found = ask(stretch, offset - toInt(from), start, end);
            // Nothing found, or found up to an edge that is not the text's own.
            const bool reachesStart = from > 0 && *start <= 0;
            // With a window from 100 to 160 in a text of 500, an end of 60 touches the edge and
            // the item may go on, so more lines are read. If the text itself ended at 160, the
            // same answer would stand.
            const bool reachesEnd = to < count && (*start < 0 || *end >= toInt(to - from));
            if ((!reachesStart && !reachesEnd) || capped) {
                // Offsets found are relative to the window and are moved back to the document's: 5
                // in a window from 100 becomes 105. A start of -1 means nothing was found and must
                // stay as it is.
                if (*start >= 0) {
                    *start += toInt(from);
                    *end += toInt(from);
                }
                return found;
            }
        }
    }

    // The line holding offset, or the one before or after it, with its break.
    QString lineAround(int offset, int step, int* start, int* end) const {
        TextView* v = view();
        const auto position = static_cast<std::size_t>(std::clamp(offset, 0, characterCount()));
        std::size_t line = v->lineOfPosition(position);
        const std::size_t lines = v->document_.lineCount();
        // No line lies before the first or after the last, which is reported as -1 and -1 with an
        // empty string. The check also keeps the step below inside the document.
        if ((step < 0 && line == 0) || (step > 0 && line + 1 >= lines)) {
            *start = *end = -1;
            return QString();
        }
        line = static_cast<std::size_t>(static_cast<long>(line) + step);
        const std::size_t from = v->positionOf(line, 0);
        // A line of 5 characters starting at 10 ends at 16 with its break, or at 15 when it is the
        // last.
        const std::size_t to = from + v->layout_.lineLength(line) + (line + 1 < lines ? 1 : 0);
        *start = toInt(from);
        *end = toInt(to);
        return v->textBetween(from, to);
    }
};

// Has the shape of a QAccessible factory. Null for other objects tells Qt to look elsewhere for
// their interface; classes derived from TextView are served too.
QAccessibleInterface* textViewAccessible(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextView*>(object)) {
        return new TextViewAccessible(view);
    }
    return nullptr;
}

}  // namespace toolkit
