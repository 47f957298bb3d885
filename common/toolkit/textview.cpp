#include "toolkit/textview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

#include "text/stretch.h"
#include "toolkit/textcodec.h"

namespace toolkit {

namespace {

constexpr int kMargin = 4;
// How far word moves and double-clicks look along a line: a "word" of a
// minified file may be megabytes long, and no step may cost that much.
constexpr std::size_t kWordReach = 65536;
// Insertions up to this many bytes are read back after the change.
constexpr std::size_t kPlainReach = 256;
// The longest change a screen reader is told, in characters, either way.
constexpr std::size_t kAnnounceReach = std::size_t{1} << 24;
// A caret left alone stops blinking, so that an idle window costs nothing.
constexpr qint64 kBlinkForMs = 10000;
// Wrapped lines measured at once after a change, in characters: half of what
// the layout keeps.
constexpr std::size_t kMeasuredChars = 64 * 1024;

int toInt(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

bool isSpace(QChar c) {
    return c.isSpace();
}

// The marks that end a word for a double-click, as for Qt's text boxes.
bool isSeparator(QChar c) {
    static constexpr auto kMarks = [] {
        std::array<bool, 128> marks{};
        for (const char mark : std::string_view(".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\")) {
            marks[static_cast<unsigned char>(mark)] = true;
        }
        return marks;
    }();
    return c.unicode() < kMarks.size() && kMarks[c.unicode()];
}

// Shown text to keys that the view handles itself, and so claims before any
// shortcut of the window.
bool isEditKey(QKeyEvent* event) {
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine,
        QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage,
        QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectNextLine,
        QKeySequence::SelectPreviousLine,
        QKeySequence::SelectNextPage,
        QKeySequence::SelectPreviousPage,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Cut,
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::Delete,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::SelectAll,
        QKeySequence::InsertParagraphSeparator,
        QKeySequence::InsertLineSeparator,
    };
    for (auto key : keys) {
        if (event->matches(key)) {
            return true;
        }
    }
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
        (event->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) ||
        event->key() == Qt::Key_Backspace ||
        (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier)) {
        return true;
    }
    // Text, but not with Ctrl or Alt: those keys are the window's first (a
    // menu's access key, say); what no shortcut takes still comes as a key press.
    const QString text = event->text();
    return !text.isEmpty() && text.front().isPrint() &&
           (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
}

// Shown text with each line end as "\n".
QString shownFrom(std::u16string_view units) {
    QString out;
    out.reserve(static_cast<qsizetype>(units.size()));
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == u'\r') {
            out.append(QLatin1Char('\n'));
            if (i + 1 < units.size() && units[i + 1] == u'\n') {
                ++i;
            }
        } else {
            out.append(QChar(u));
        }
    }
    return out;
}

}  // namespace

// ---- accessibility

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    TextView* view() const { return static_cast<TextView*>(widget()); }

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

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return view()->wholeText();
        }
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && view()->hasSelection()) {
            *start = toInt(view()->selectionStart());
            *end = toInt(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view()->setCaretPosition(view()->caretPosition()); }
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

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            return lineAround(offset, 0, start, end);
        }
        if (type == QAccessible::CharBoundary) {
            const auto from = static_cast<std::size_t>(std::clamp(offset, 0, characterCount()));
            const std::size_t to = from < view()->chars_ ? view()->nextPosition(from) : from;
            *start = toInt(from);
            *end = toInt(to);
            return view()->textBetween(from, to);
        }
        if (type == QAccessible::NoBoundary) {
            return Stretch(view()->wholeText()).textAtOffset(offset, type, start, end);
        }
        if (offset == characterCount()) {
            // Nothing is at the end; Qt's rules would look for it for ever.
            *start = *end = -1;
            return QString();
        }
        return nearby(offset, start, end, [type](const Stretch& w, int at, int* s, int* e) {
            return w.textAtOffset(at, type, s, e);
        });
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            return lineAround(offset, -1, start, end);
        }
        if (type == QAccessible::NoBoundary) {
            return Stretch(view()->wholeText()).textBeforeOffset(offset, type, start, end);
        }
        return nearby(offset, start, end, [type](const Stretch& w, int at, int* s, int* e) {
            return w.textBeforeOffset(at, type, s, e);
        });
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            return lineAround(offset, 1, start, end);
        }
        if (type == QAccessible::NoBoundary) {
            return Stretch(view()->wholeText()).textAfterOffset(offset, type, start, end);
        }
        return nearby(offset, start, end, [type](const Stretch& w, int at, int* s, int* e) {
            return w.textAfterOffset(at, type, s, e);
        });
    }

    QRect characterRect(int offset) const override {
        TextView* v = view();
        const auto position = static_cast<std::size_t>(std::clamp(offset, 0, characterCount()));
        const std::size_t line = v->lineOfPosition(position);
        const std::size_t column = v->columnOfPosition(position);
        const long index = v->rowIndexOf(line, v->layout_.rowOf(line, column));
        const double x = v->layout_.xOf(line, column);
        const std::size_t next =
            column < v->layout_.lineLength(line) ? v->layout_.nextColumn(line, column) : column;
        const double right =
            next != column ? v->layout_.xOf(line, next) : x + v->layout_.averageCharWidth();
        const QRect local(
            static_cast<int>(std::clamp(v->originX() + x, INT_MIN / 2.0, INT_MAX / 2.0)),
            v->rowRect(index).top(), std::max(1, static_cast<int>(right - x)),
            v->layout_.lineHeight());
        return QRect(v->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        TextView* v = view();
        const QPoint local = v->viewport()->mapFromGlobal(point);
        if (!v->viewport()->rect().contains(local)) {
            return -1;
        }
        return toInt(v->positionAt(local));
    }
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
        family.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char(','), QLatin1String("\\,"))
            .replace(QLatin1Char('='), QLatin1String("\\="))
            .replace(QLatin1Char('"'), QLatin1String("\\\""));
        if (!family.isEmpty()) {
            out += QLatin1String("font-family:\"") + family + QLatin1String("\";");
        }
        double points = font.pointSizeF();
        if (points <= 0 && font.pixelSize() > 0) {
            points = font.pixelSize() * 72.0 / std::max(1, v->logicalDpiY());
        }
        if (qRound(points) > 0) {
            out += QStringLiteral("font-size:%1pt;").arg(qRound(points));
        }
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

    void deleteText(int start, int end) override {
        if (start >= 0 && end > start) {
            view()->deleteRange(static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                                text::EditKind::Single);
        }
    }
    void insertText(int offset, const QString& text) override {
        view()->setCaretPosition(static_cast<std::size_t>(std::max(0, offset)));
        view()->insertText(text);
    }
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
            std::size_t to =
                v->positionOf(last, 0) + v->layout_.lineLength(last) + (last + 1 < lines ? 1 : 0);
            const bool capped = from + kWordReach < position || to > position + kWordReach;
            from = std::max(from, position > kWordReach ? position - kWordReach : 0);
            to = std::min(to, position + kWordReach);
            const Stretch stretch(v->textBetween(from, to));
            const QString found = ask(stretch, offset - toInt(from), start, end);
            // Nothing found, or found up to an edge that is not the text's own.
            const bool reachesStart = from > 0 && *start <= 0;
            const bool reachesEnd = to < count && (*start < 0 || *end >= toInt(to - from));
            if ((!reachesStart && !reachesEnd) || capped) {
                if (*start >= 0) {
                    *start += toInt(from);
                    *end += toInt(from);
                }
                return found;
            }
        }
    }

    // A piece of the text, as Qt's default boundary rules read it.
    class Stretch : public QAccessibleTextInterface {
    public:
        explicit Stretch(QString text) : text_(std::move(text)) {}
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

    // The line holding offset, or the one before or after it, with its break.
    QString lineAround(int offset, int step, int* start, int* end) const {
        TextView* v = view();
        const auto position = static_cast<std::size_t>(std::clamp(offset, 0, characterCount()));
        std::size_t line = v->lineOfPosition(position);
        const std::size_t lines = v->document_.lineCount();
        if ((step < 0 && line == 0) || (step > 0 && line + 1 >= lines)) {
            *start = *end = -1;
            return QString();
        }
        line = static_cast<std::size_t>(static_cast<long>(line) + step);
        const std::size_t from = v->positionOf(line, 0);
        const std::size_t to = from + v->layout_.lineLength(line) + (line + 1 < lines ? 1 : 0);
        *start = toInt(from);
        *end = toInt(to);
        return v->textBetween(from, to);
    }
};

namespace {

QAccessibleInterface* textViewAccessible(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextView*>(object)) {
        return new TextViewAccessible(view);
    }
    return nullptr;
}

}  // namespace

// ---- the view

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent), layout_(document_) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(textViewAccessible);
        return true;
    }();
    (void)factoryInstalled;

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    layout_.setFont(font());
    sinceInput_.start();
    listener_ = document_.addListener([this](const text::Change& change) { documentChanged(change); });
    updateScrollBars();
}

TextView::~TextView() {
    document_.removeListener(listener_);
}

void TextView::setText(std::string bytes) {
    newText_ = true;
    document_.setText(std::move(bytes));
    newText_ = false;
    textReplaced();
}

void TextView::setText(text::SharedBytes bytes) {
    newText_ = true;
    document_.setText(std::move(bytes));
    newText_ = false;
    textReplaced();
}

void TextView::textReplaced() {
    ++version_;
    caret_ = anchor_ = 0;
    goalX_ = -1;
    layout_.clear();
    if (wrap_) {
        rebuildRowCounts();
    }
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    emit selectionChanged();
}

void TextView::documentChanged(const text::Change& change) {
    const std::uint64_t was = version_++;
    const std::size_t oldLines = lineCount_;
    lineCount_ = document_.lineCount();
    const std::size_t chars = document_.charCount();
    const text::Document::LineAndChar start = document_.lineAndCharOf(change.offset);
    const std::size_t at = start.character;
    // A short insertion without a line break (typing) ends in the line it
    // starts in, and is counted in its own bytes: each shows as many units
    // as the document counts characters.
    bool plain = change.inserted == 0;
    std::size_t inserted = 0;
    if (change.inserted > 0 && change.inserted <= kPlainReach) {
        const std::string bytes = document_.slice(change.offset, change.offset + change.inserted);
        if (bytes.find_first_of("\r\n") == std::string::npos) {
            plain = true;
            inserted = document_.encoding() == text::Encoding::Windows1252
                           ? bytes.size()
                           : text::decode(document_.encoding(), bytes).size();
        }
    }
    if (!plain) {
        inserted = document_.charOf(change.offset + change.inserted) - at;
    }
    const long grown = static_cast<long>(chars) - static_cast<long>(chars_);
    const std::size_t removed =
        static_cast<std::size_t>(std::max(0L, static_cast<long>(inserted) - grown));
    chars_ = chars;
    auto adjust = [&](std::size_t& position) {
        if (position >= at + removed) {
            position = position - removed + inserted;
        } else if (position > at) {
            position = at + inserted;
        }
        position = std::min(position, chars_);
    };
    // Converted (or the conversion undone): every character as it was, so the
    // caret and the selection stay where they are.
    const bool recoded = !newText_ && document_.encoding() != shownIn_ && change.offset == 0 &&
                         grown == 0 && change.inserted == document_.size();
    if (!recoded) {
        adjust(caret_);
        adjust(anchor_);
    }
    lastChange_ = change;
    changeEnd_ = at + inserted;

    TextLayout::Edited edited;
    edited.first = start.line;
    edited.last = plain ? edited.first : document_.lineOf(change.offset + change.inserted);
    edited.grown = grown;
    const std::size_t first = edited.first;
    // Within one line, that line starts where it did, and the places before
    // the change stay as they were; the caret's place is known then too.
    const bool inLine = oldLines == lineCount_ && edited.first == edited.last;
    std::size_t lineStart = 0;
    bool lineStartKnown = false;
    for (Place& place : places_) {
        if (place.version == was && place.line == first) {
            lineStart = place.lineStart;
            lineStartKnown = true;
        }
        place.version = place.version == was && place.line < first ? version_ : 0;
    }
    if (inLine) {
        if (!lineStartKnown) {
            lineStart = document_.charOf(document_.lineStart(first));
        }
        edited.column = at - lineStart;
    }
    layout_.changed(change, oldLines, edited);
    if (inLine) {
        const std::size_t length = layout_.lineLength(first);
        for (const std::size_t position : {caret_, anchor_}) {
            if (position >= lineStart && position <= lineStart + length &&
                (places_[0].version != version_ || places_[0].position != position) &&
                (places_[1].version != version_ || places_[1].position != position)) {
                Place& place = places_[nextPlace_];
                nextPlace_ = 1 - nextPlace_;
                place = {position, first, position - lineStart, lineStart, version_};
            }
        }
    }
    const int rowsWere = wrap_ ? rows_.rowsOf(first) : 1;
    if (wrap_) {
        // Only the lines the change replaced are counted again.
        const auto lines = static_cast<long>(edited.last - first + 1);
        const long before = lines - (static_cast<long>(lineCount_) - static_cast<long>(oldLines));
        if (before < 0 || rows_.lines() != oldLines) {
            rebuildRowCounts();
        } else {
            rows_.replace(first, static_cast<std::size_t>(before), static_cast<std::size_t>(lines));
            measureRows(first, static_cast<std::size_t>(lines));
        }
    }
    goalX_ = -1;
    updateScrollBars();
    // Only the rows that changed, but for lines that came or went.
    const long top = rowIndexOf(first, 0);
    if (wrap_ && inLine && top >= 0 && rows_.rowsOf(first) == rowsWere) {
        viewport()->update(rowRect(top).united(rowRect(top + rowsWere - 1)));
    } else if (!wrap_ && oldLines == lineCount_ && top >= 0) {
        const long last = rowIndexOf(edited.last, 0);
        viewport()->update(rowRect(top).united(rowRect(last)));
    } else if (!wrap_ && top >= 0) {
        viewport()->update(QRect(0, rowRect(top).top(), viewport()->width(), viewport()->height()));
    } else {
        viewport()->update();
    }
    wholeText_ = QString();
    shownIn_ = document_.encoding();
    if (QAccessible::isActive()) {
        announce(change, at, recoded ? 0 : removed, recoded ? 0 : inserted);
    }
    emit changed(change);
}

// A screen reader hears what went and what came, as a text box of Qt's own
// tells it: a removal, an insertion, or both (the removal first). What went is
// the text read before the edit when the view made it; else as many spaces,
// which keep a client's offsets right.
void TextView::announce(const text::Change& change, std::size_t at, std::size_t removed,
                        std::size_t inserted) {
    QString gone = removedText(change, removed);
    if ((removed == 0 && inserted == 0) || removed > kAnnounceReach || inserted > kAnnounceReach) {
        return;  // nothing to tell, or more than a client could take
    }
    if (static_cast<std::size_t>(gone.size()) != removed) {
        gone = QString(static_cast<qsizetype>(removed), QLatin1Char(' '));
    }
    const QString came = textBetween(at, at + inserted);
    if (removed == 0) {
        QAccessibleTextInsertEvent ev(this, toInt(at), came);
        QAccessible::updateAccessibility(&ev);
    } else if (inserted == 0) {
        QAccessibleTextRemoveEvent ev(this, toInt(at), gone);
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleTextUpdateEvent ev(this, toInt(at), gone, came);
        QAccessible::updateAccessibility(&ev);
    }
}

QString TextView::removedText(const text::Change& change, std::size_t removed) {
    if (!removal_) {
        return QString();
    }
    if (!removal_->before) {
        const bool same = removal_->offset == change.offset && removal_->bytes == change.removed;
        return same ? removal_->shown : QString();
    }
    // The text kept is that of the first change of a step; after it, its
    // offsets no longer hold.
    const bool first = !removal_->used;
    removal_->used = true;
    if (!first || removed == 0 || removed > kAnnounceReach) {
        return QString();
    }
    const std::size_t from = change.offset;
    const std::size_t to = change.offset + change.removed;
    std::string bytes;
    std::size_t at = 0;
    for (std::string_view piece : removal_->before->pieces()) {
        const std::size_t start = std::max(at, from);
        const std::size_t end = std::min(at + piece.size(), to);
        if (start < end) {
            bytes.append(piece.substr(start - at, end - start));
        }
        at += piece.size();
        if (at >= to) {
            break;
        }
    }
    return shownFrom(text::decode(removal_->encoding, bytes));
}

QString TextView::wholeText() const {
    if (wholeText_.isNull() || wholeTextVersion_ != version_) {
        wholeText_ = textBetween(0, chars_);
        if (wholeText_.isNull()) {
            wholeText_ = QLatin1String("");
        }
        wholeTextVersion_ = version_;
    }
    return wholeText_;
}

// ---- positions

const TextView::Place& TextView::placeOf(std::size_t position) const {
    for (const Place& place : places_) {
        if (place.version == version_ && place.position == position) {
            return place;
        }
    }
    // The caret and the anchor are asked for again and again; two places
    // spare most look-ups in the document.
    Place& place = places_[nextPlace_];
    nextPlace_ = 1 - nextPlace_;
    place.position = position;
    place.version = version_;
    place.line = document_.lineOf(document_.offsetOfChar(position));
    place.lineStart = document_.charOf(document_.lineStart(place.line));
    place.column =
        std::min(position - std::min(position, place.lineStart), layout_.lineLength(place.line));
    return place;
}

std::size_t TextView::lineOfPosition(std::size_t position) const {
    return placeOf(position).line;
}

std::size_t TextView::columnOfPosition(std::size_t position) const {
    return placeOf(position).column;
}

std::size_t TextView::positionOf(std::size_t line, std::size_t column) const {
    for (const Place& place : places_) {
        if (place.version == version_ && place.line == line) {
            return place.lineStart + std::min(column, layout_.lineLength(line));
        }
    }
    return document_.charOf(document_.lineStart(line)) + std::min(column, layout_.lineLength(line));
}

void TextView::setSelection(std::size_t anchor, std::size_t caret) {
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    anchor_ = std::min(anchor, chars_);
    caret_ = std::min(caret, chars_);
    goalX_ = -1;
    document_.breakUndoRun();
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
}

std::string TextView::selectedBytes() const {
    return document_.slice(document_.offsetOfChar(selectionStart()),
                           document_.offsetOfChar(selectionEnd()));
}

QString TextView::selectedText() const {
    return textBetween(selectionStart(), selectionEnd());
}

QString TextView::textBetween(std::size_t from, std::size_t to) const {
    to = std::min(to, chars_);
    if (from >= to) {
        return QString();
    }
    const std::string bytes =
        document_.slice(document_.offsetOfChar(from), document_.offsetOfChar(to));
    return shownFrom(text::decode(document_.encoding(), bytes));
}

// ---- edits

std::string TextView::encodeShown(const QString& shown, bool* fits) const {
    std::string bytes;
    bool all = true;
    qsizetype start = 0;
    auto piece = [&](qsizetype end) {
        bool ok = true;
        bytes += text::encode(
            document_.encoding(),
            std::u16string_view(reinterpret_cast<const char16_t*>(shown.constData()) + start,
                                static_cast<std::size_t>(end - start)),
            &ok);
        all = all && ok;
    };
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            piece(i);
            bytes += "\r\n";
            if (c == QLatin1Char('\r') && i + 1 < shown.size() &&
                shown[i + 1] == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    piece(shown.size());
    if (fits) {
        *fits = all;
    }
    return bytes;
}

bool TextView::beforeEdit(Edit& edit) {
    return edit.fits;
}

bool TextView::insertText(const QString& shown, text::EditKind kind) {
    Edit edit;
    edit.start = selectionStart();
    edit.end = selectionEnd();
    edit.text = shown;
    edit.bytes = encodeShown(shown, &edit.fits);
    edit.kind = kind;
    return applyEdit(std::move(edit));
}

bool TextView::applyEdit(Edit edit) {
    if (!isEnabled() || !beforeEdit(edit)) {
        return false;
    }
    // Positions are characters, which a change of encoding keeps.
    const std::size_t from = document_.offsetOfChar(std::min(edit.start, chars_));
    const std::size_t to =
        edit.end <= edit.start ? from : document_.offsetOfChar(std::min(edit.end, chars_));
    if (from == to && edit.bytes.empty()) {
        return true;
    }
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    caret_ = anchor_ = replaced(from, to - from, edit.bytes, edit.kind);
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
    return true;
}

void TextView::replaceSelection(std::string_view bytes, text::EditKind kind) {
    const std::size_t from = document_.offsetOfChar(selectionStart());
    const std::size_t to = document_.offsetOfChar(selectionEnd());
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    caret_ = anchor_ = replaced(from, to - from, bytes, kind);
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
}

void TextView::deleteRange(std::size_t from, std::size_t to, text::EditKind kind) {
    to = std::min(to, chars_);
    if (!isEnabled() || from >= to) {
        return;
    }
    const std::size_t begin = document_.offsetOfChar(from);
    const std::size_t end = document_.offsetOfChar(to);
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    caret_ = anchor_ = replaced(begin, end - begin, {}, kind);
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
}

std::size_t TextView::replaced(std::size_t offset, std::size_t removed, std::string_view bytes,
                               text::EditKind kind) {
    const std::uint64_t was = version_;
    if (removed > 0 && QAccessible::isActive()) {
        // Read now: after the edit the document no longer holds it.
        const std::size_t from = document_.charOf(offset);
        const std::size_t to = document_.charOf(offset + removed);
        if (to - from <= kAnnounceReach) {
            removal_.emplace();
            removal_->offset = offset;
            removal_->bytes = removed;
            removal_->shown = textBetween(from, to);
        }
    }
    document_.replace(offset, removed, bytes, kind);
    removal_.reset();
    // The change just seen was this one alone: where it ends is known.
    if (version_ == was + 1 && lastChange_ == text::Change{offset, removed, bytes.size()}) {
        return changeEnd_;
    }
    return document_.charOf(offset + bytes.size());
}

void TextView::deleteSelection() {
    deleteRange(selectionStart(), selectionEnd(), text::EditKind::Single);
}

void TextView::afterUndoOrRedo(const std::vector<text::Change>& changes) {
    if (changes.empty()) {
        return;
    }
    const text::Change& last = changes.back();
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    caret_ = anchor_ = document_.charOf(last.offset + last.inserted);
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
}

void TextView::undo() {
    if (isEnabled()) {
        keepForScreenReader();
        afterUndoOrRedo(document_.undo());
        removal_.reset();
    }
}

void TextView::redo() {
    if (isEnabled()) {
        keepForScreenReader();
        afterUndoOrRedo(document_.redo());
        removal_.reset();
    }
}

// Where the text an undo or a redo takes out is not known beforehand, the
// text as it was is kept (a snapshot copies no byte).
void TextView::keepForScreenReader() {
    if (QAccessible::isActive()) {
        removal_.emplace();
        removal_->before = document_.snapshot();
        removal_->encoding = document_.encoding();
    }
}

void TextView::selectAll() {
    setSelection(0, chars_);
    copyToPrimary();
}

// ---- clipboard

SelectionData::SelectionData(text::Document::Snapshot snapshot, std::size_t from, std::size_t to,
                             QStringList formats, Make make)
    : snapshot_(std::move(snapshot)),
      from_(std::min(from, snapshot_.size())),
      to_(std::clamp(to, from_, snapshot_.size())),
      formats_(std::move(formats)),
      make_(std::move(make)) {}

QStringList SelectionData::formats() const {
    return formats_;
}

bool SelectionData::hasFormat(const QString& format) const {
    return formats_.contains(format);
}

std::string SelectionData::bytes() const {
    return text::Stretch(snapshot_, from_, to_).bytes();
}

QVariant SelectionData::retrieveData(const QString& format, QMetaType type) const {
    if (!hasFormat(format)) {
        return QVariant();
    }
    // Made afresh for each request and dropped after it: holding the
    // flavours would hold the copy that this class is there to spare. What
    // cannot be made for lack of memory is not there, which a paste reports;
    // it must not end the program that owns the clipboard.
    try {
        return make_(format, type, text::Stretch(snapshot_, from_, to_).pieces());
    } catch (const std::bad_alloc&) {
        return QVariant();
    }
}

TextView::Flavours TextView::flavours() const {
    return {{QStringLiteral("text/plain")},
            [encoding = document_.encoding()](const QString& format, QMetaType type,
                                              const std::vector<std::string_view>& bytes) {
                return TextCodec::flavour(format, type, bytes, encoding);
            }};
}

QMimeData* TextView::createMimeDataFromSelection() const {
    Flavours out = flavours();
    return new SelectionData(document_.snapshot(), document_.offsetOfChar(selectionStart()),
                             document_.offsetOfChar(selectionEnd()), std::move(out.formats),
                             std::move(out.make));
}

bool TextView::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void TextView::insertFromMimeData(const QMimeData* source) {
    if (!canInsertFromMimeData(source)) {
        return;
    }
    const QString noMemory = tr("There is not enough memory to paste this text.");
    try {
        const QString text = source->text();
        const auto* own = qobject_cast<const SelectionData*>(source);
        if (text.isEmpty() && own && own->size() > 0) {
            outOfMemory(noMemory);  // a copy of ours that could not be made
            return;
        }
        insertText(text, text::EditKind::Single);
    } catch (const std::bad_alloc&) {
        outOfMemory(noMemory);
    }
}

void TextView::outOfMemory(const QString& message) {
    qWarning("%s", qUtf8Printable(message));
}

void TextView::setClipboardData(QMimeData* data, QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) {
        delete data;
        return;
    }
    clipboard->setMimeData(data, mode);
}

const QMimeData* TextView::clipboardData(QClipboard::Mode mode) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) {
        return nullptr;
    }
    return clipboard->mimeData(mode);
}

void TextView::copy() {
    copySelection();
}

bool TextView::copySelection() {
    if (!hasSelection()) {
        return false;
    }
    QMimeData* data = nullptr;
    try {
        data = createMimeDataFromSelection();
    } catch (const std::bad_alloc&) {
        outOfMemory(tr("There is not enough memory to copy this text."));
        return false;
    }
    setClipboardData(data, QClipboard::Clipboard);
    return true;
}

void TextView::cut() {
    if (hasSelection() && isEnabled() && copySelection()) {
        deleteSelection();
    }
}

void TextView::paste() {
    doPaste(QClipboard::Clipboard);
}

void TextView::doPaste(QClipboard::Mode mode) {
    const QMimeData* data = clipboardData(mode);
    if (isEnabled() && canInsertFromMimeData(data)) {
        insertFromMimeData(data);
    }
}

void TextView::copyToPrimary() {
    if (hasSelection()) {
        Flavours out = flavours();
        // Only the selected pieces: a selecting key must not walk the whole text.
        text::Document::Snapshot selected = document_.snapshot(
            document_.offsetOfChar(selectionStart()), document_.offsetOfChar(selectionEnd()));
        const std::size_t size = selected.size();
        setClipboardData(new SelectionData(std::move(selected), 0, size, std::move(out.formats),
                                           std::move(out.make)),
                         QClipboard::Selection);
    }
}

bool TextView::keepsKey(const QKeySequence&) const {
    return true;
}

QMenu* TextView::createStandardContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    auto add = [&](const QString& caption, QKeySequence::StandardKey key, const char* name,
                   bool enabled, void (TextView::*slot)()) {
        QString text = caption;
        const QKeySequence sequence(key);
        if (!sequence.isEmpty() && keepsKey(sequence)) {
            text += QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
        }
        QAction* action = menu->addAction(text, this, slot);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    const bool editable = isEnabled();
    const bool selected = hasSelection();
    add(tr("&Undo"), QKeySequence::Undo, "edit-undo", editable && document_.canUndo(),
        &TextView::undo);
    add(tr("&Redo"), QKeySequence::Redo, "edit-redo", editable && document_.canRedo(),
        &TextView::redo);
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, "edit-cut", editable && selected, &TextView::cut);
    add(tr("&Copy"), QKeySequence::Copy, "edit-copy", selected, &TextView::copy);
    add(tr("&Paste"), QKeySequence::Paste, "edit-paste",
        editable && canInsertFromMimeData(clipboardData(QClipboard::Clipboard)), &TextView::paste);
    add(tr("Delete"), QKeySequence::UnknownKey, "edit-delete", editable && selected,
        &TextView::deleteSelection);
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, "select-all", chars_ > 0, &TextView::selectAll);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- caret moves

std::size_t TextView::nextPosition(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    if (column < layout_.lineLength(line)) {
        return positionOf(line, layout_.nextColumn(line, column));
    }
    return std::min(position + 1, chars_);
}

std::size_t TextView::previousPosition(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    if (column > 0) {
        return positionOf(line, layout_.previousColumn(line, column));
    }
    return position > 0 ? position - 1 : 0;
}

bool TextView::rightToLeftAt(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const TextSegment& seg =
        layout_.segment(line, layout_.segmentOf(line, columnOfPosition(position)));
    const Qt::LayoutDirection direction = seg.layout.textOption().textDirection();
    return direction == Qt::RightToLeft ||
           (direction == Qt::LayoutDirectionAuto && seg.text.isRightToLeft());
}

std::size_t TextView::rightPosition(std::size_t position) {
    return visualPosition(position, true);
}

std::size_t TextView::leftPosition(std::size_t position) {
    return visualPosition(position, false);
}

// On screen, as the line's layout orders its characters; past the line's
// visual end, on in the line's own direction to the next or previous line.
std::size_t TextView::visualPosition(std::size_t position, bool right) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    const std::size_t index = layout_.segmentOf(line, column);
    const TextSegment& seg = layout_.segment(line, index);
    const QTextLayout& layout = seg.layout;
    // Qt may name a place inside a cluster where two runs meet: stepped over.
    constexpr int kTries = 8;
    int at = static_cast<int>(column - seg.start);
    for (int i = 0; i < kTries; ++i) {
        const int next = right ? layout.rightCursorPosition(at) : layout.leftCursorPosition(at);
        if (next == at) {
            break;
        }
        at = next;
        if (layout.isValidCursorPosition(at)) {
            return positionOf(line, seg.start + static_cast<std::size_t>(at));
        }
    }
    const bool forward = right != rightToLeftAt(position);
    const std::size_t segments = layout_.segmentCount(line);
    // Segments of a long line are laid out apart: from one to the next in
    // memory order.
    if (forward && index + 1 < segments) {
        return nextPosition(position);
    }
    if (!forward && index > 0) {
        return previousPosition(position);
    }
    const std::size_t lineStart = positionOf(line, 0);
    if (forward) {
        return line + 1 < lineCount_ ? lineStart + layout_.lineLength(line) + 1 : position;
    }
    return line > 0 ? lineStart - 1 : position;
}

std::size_t TextView::lineEndWithBreak(std::size_t line, std::size_t lineStart) {
    return lineStart + layout_.lineLength(line) + (line + 1 < lineCount_ ? 1 : 0);
}

std::size_t TextView::nextWordPosition(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    const std::size_t length = layout_.lineLength(line);
    if (column >= length) {
        return std::min(position + 1, chars_);
    }
    const std::size_t start = positionOf(line, 0);
    const std::size_t reach = std::min(length, column + kWordReach);
    const QString text = textBetween(start + column, start + reach);
    qsizetype i = 0;
    if (isWordChar(text[0])) {
        while (i < text.size() && isWordChar(text[i])) {
            ++i;
        }
    } else if (!isSpace(text[0])) {
        while (i < text.size() && !isWordChar(text[i]) && !isSpace(text[i])) {
            ++i;
        }
    }
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    return start + column + static_cast<std::size_t>(i);
}

std::size_t TextView::previousWordPosition(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    if (column == 0) {
        return position > 0 ? position - 1 : 0;
    }
    const std::size_t start = positionOf(line, 0);
    const std::size_t from = column > kWordReach ? column - kWordReach : 0;
    const QString text = textBetween(start + from, start + column);
    qsizetype i = text.size();
    while (i > 0 && isSpace(text[i - 1])) {
        --i;
    }
    if (i > 0 && isWordChar(text[i - 1])) {
        while (i > 0 && isWordChar(text[i - 1])) {
            --i;
        }
    } else {
        while (i > 0 && !isWordChar(text[i - 1]) && !isSpace(text[i - 1])) {
            --i;
        }
    }
    return start + from + static_cast<std::size_t>(i);
}

// A double-click's word is as Qt's text boxes find it: a run of punctuation
// is a word of its own, and a click just after a word (or on the space after
// it) takes that word. Only so far either way along the line is looked at.
std::pair<std::size_t, std::size_t> TextView::wordAt(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    const std::size_t length = layout_.lineLength(line);
    const std::size_t lineStart = positionOf(line, 0);
    const std::size_t from = column > kWordReach ? column - kWordReach : 0;
    const QString text =
        textBetween(lineStart + from, lineStart + std::min(length, column + kWordReach));
    const auto at = static_cast<qsizetype>(column - from);
    auto wordy = [&](qsizetype i) { return !isSpace(text[i]) && !isSeparator(text[i]); };
    // Back from just after the character clicked on, over any spaces, to the
    // start of the run of marks or of word characters before them.
    qsizetype start = at;
    qsizetype end = at;  // from start to here is the run's already
    if (at > 0 && !(column == length && !wordy(at - 1))) {
        end = column == length ? at : at + 1;
        while (end > 0 && isSpace(text[end - 1])) {
            --end;
        }
        start = end;
        const bool marks = start > 0 && isSeparator(text[start - 1]);
        while (start > 0 && (marks ? isSeparator(text[start - 1]) : wordy(start - 1))) {
            --start;
        }
    }
    if (start < text.size()) {
        const bool marks = isSeparator(text[start]);
        while (end < text.size() && (marks ? isSeparator(text[end]) : wordy(end))) {
            ++end;
        }
    }
    return {lineStart + from + static_cast<std::size_t>(start),
            lineStart + from + static_cast<std::size_t>(end)};
}

std::size_t TextView::verticalPosition(std::size_t position, long rows) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    if (goalX_ < 0) {
        goalX_ = layout_.xOf(line, column);
    }
    Row row{line, layout_.rowOf(line, column)};
    long moved = 0;
    if (!wrap_) {
        const long target =
            std::clamp(static_cast<long>(line) + rows, 0L, static_cast<long>(lineCount_) - 1);
        moved = target - static_cast<long>(line);
        row.line = static_cast<std::size_t>(target);
    } else {
        for (; moved < rows && nextRow(row); ++moved) {
        }
        for (; moved > rows && previousRow(row); --moved) {
        }
    }
    if (moved == 0) {
        return position;  // on the first or last row already: the caret stays
    }
    return positionOf(row.line, layout_.columnAt(row.line, row.row, goalX_));
}

std::size_t TextView::homePosition(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const int row = layout_.rowOf(line, columnOfPosition(position));
    return positionOf(line, layout_.rowStart(line, row));
}

std::size_t TextView::endPosition(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const int row = layout_.rowOf(line, columnOfPosition(position));
    return positionOf(line, layout_.rowEnd(line, row));
}

void TextView::moveCaret(std::size_t position, bool select, bool keepGoal) {
    const double goal = goalX_;
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    caret_ = std::min(position, chars_);
    if (!select) {
        anchor_ = caret_;
    }
    document_.breakUndoRun();
    ensureCaretVisible();
    goalX_ = keepGoal ? goal : -1;
    selectionMoved(oldStart, oldEnd);
}

void TextView::selectUnitAt(std::size_t position, Unit unit, std::size_t) {
    std::size_t start = position;
    std::size_t end = position;
    if (unit == Unit::Word) {
        std::tie(start, end) = wordAt(position);
    } else if (unit == Unit::Line) {
        const std::size_t line = lineOfPosition(position);
        start = positionOf(line, 0);
        end = lineEndWithBreak(line, start);
    }
    if (start < unitAnchorStart_) {
        setSelection(unitAnchorEnd_, start);
    } else {
        setSelection(unitAnchorStart_, std::max(end, unitAnchorEnd_));
    }
}

void TextView::selectionMoved(std::size_t oldStart, std::size_t oldEnd) {
    const std::size_t start = selectionStart();
    const std::size_t end = selectionEnd();
    if (oldStart == oldEnd && start != end) {
        viewport()->update(rowsBetween(start, end));
    } else if (oldStart != oldEnd && start == end) {
        viewport()->update(rowsBetween(oldStart, oldEnd));
        updateCaret();
    } else if (oldStart != oldEnd) {
        // Only where one end moved: a selecting key repaints a row or two,
        // not the window.
        QRect changed;
        if (oldStart != start) {
            changed |= rowsBetween(std::min(oldStart, start), std::max(oldStart, start));
        }
        if (oldEnd != end) {
            changed |= rowsBetween(std::min(oldEnd, end), std::max(oldEnd, end));
        }
        viewport()->update(changed);
    } else {
        updateCaret();
    }
    restartBlink();
    if (QAccessible::isActive()) {
        if (hasSelection() || oldStart != oldEnd) {
            QAccessibleTextSelectionEvent ev(this, toInt(selectionStart()), toInt(selectionEnd()));
            ev.setCursorPosition(toInt(caret_));
            QAccessible::updateAccessibility(&ev);
        } else {
            QAccessibleTextCursorEvent ev(this, toInt(caret_));
            QAccessible::updateAccessibility(&ev);
        }
    }
    emit selectionChanged();
}

QRect TextView::rowsBetween(std::size_t from, std::size_t to) {
    const Row top = topRow();
    const long rows = visibleRows();
    // A place off screen is clamped to just beyond its edge, unmeasured.
    auto indexOf = [&](std::size_t position) {
        const std::size_t line = lineOfPosition(position);
        if (line < top.line) {
            return -1L;
        }
        if (line > top.line + static_cast<std::size_t>(rows)) {
            return rows + 1;
        }
        const long index = rowIndexOf(line, layout_.rowOf(line, columnOfPosition(position)));
        return std::clamp(index, -1L, rows + 1);
    };
    return rowRect(indexOf(from)).united(rowRect(indexOf(to)));
}

// ---- keys

bool TextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isEnabled() &&
        isEditKey(static_cast<QKeyEvent*>(event))) {
        event->accept();  // the key is the view's, before any shortcut of the window
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TextView::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    sinceInput_.restart();
    using K = QKeySequence;
    struct Move {
        K::StandardKey move;
        K::StandardKey select;
        std::size_t (TextView::*to)(std::size_t);
        bool vertical;
    };
    static const Move moves[] = {
        {K::MoveToNextChar, K::SelectNextChar, &TextView::rightPosition, false},
        {K::MoveToPreviousChar, K::SelectPreviousChar, &TextView::leftPosition, false},
        {K::MoveToNextWord, K::SelectNextWord, &TextView::nextWordPosition, false},
        {K::MoveToPreviousWord, K::SelectPreviousWord, &TextView::previousWordPosition, false},
        {K::MoveToStartOfLine, K::SelectStartOfLine, &TextView::homePosition, false},
        {K::MoveToEndOfLine, K::SelectEndOfLine, &TextView::endPosition, false},
    };
    for (const Move& m : moves) {
        const bool select = event->matches(m.select);
        if (!select && !event->matches(m.move)) {
            continue;
        }
        if (!select && hasSelection() &&
            (m.move == K::MoveToNextChar || m.move == K::MoveToPreviousChar)) {
            // To the selection's end on the side the arrow points to.
            const bool toEnd = (m.move == K::MoveToNextChar) != rightToLeftAt(caret_);
            moveCaret(toEnd ? selectionEnd() : selectionStart(), false);
        } else {
            moveCaret((this->*m.to)(caret_), select);
        }
        if (select) {
            copyToPrimary();
        }
        return;
    }
    const long page = std::max(1, visibleRows() - 1);
    struct Vertical {
        K::StandardKey move;
        K::StandardKey select;
        long rows;
    };
    const Vertical verticals[] = {
        {K::MoveToNextLine, K::SelectNextLine, 1},
        {K::MoveToPreviousLine, K::SelectPreviousLine, -1},
        {K::MoveToNextPage, K::SelectNextPage, page},
        {K::MoveToPreviousPage, K::SelectPreviousPage, -page},
    };
    for (const Vertical& v : verticals) {
        const bool select = event->matches(v.select);
        if (!select && !event->matches(v.move)) {
            continue;
        }
        if (v.rows > 1 || v.rows < -1) {
            // A page scrolls the view by as much as the caret moves.
            QScrollBar* bar = verticalScrollBar();
            bar->setValue(bar->value() + static_cast<int>(v.rows));
        }
        std::size_t to = verticalPosition(caret_, v.rows);
        if (select && (v.rows == 1 || v.rows == -1) && to == caret_) {
            to = v.rows < 0 ? 0 : chars_;  // Shift takes the rest of the row, as Qt's boxes do
        }
        moveCaret(to, select, true);
        if (select) {
            copyToPrimary();
        }
        return;
    }
    if (event->matches(K::MoveToStartOfDocument) || event->matches(K::SelectStartOfDocument)) {
        const bool select = event->matches(K::SelectStartOfDocument);
        moveCaret(0, select);
        if (select) {
            copyToPrimary();
        }
        return;
    }
    if (event->matches(K::MoveToEndOfDocument) || event->matches(K::SelectEndOfDocument)) {
        const bool select = event->matches(K::SelectEndOfDocument);
        moveCaret(chars_, select);
        if (select) {
            copyToPrimary();
        }
        return;
    }

    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->matches(K::Undo)) {
        undo();
    } else if (event->matches(K::Redo) ||
               (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
               (event->key() == Qt::Key_Z &&
                modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        redo();
    } else if (event->matches(K::SelectAll)) {
        selectAll();
    } else if (event->matches(K::Copy)) {
        copy();
    } else if (event->matches(K::Cut)) {
        cut();
    } else if (event->matches(K::Paste)) {
        paste();
    } else if (event->matches(K::DeleteStartOfWord)) {
        // A word, like a selection, goes as a step of its own.
        if (hasSelection()) {
            deleteRange(selectionStart(), selectionEnd(), text::EditKind::Single);
        } else {
            deleteRange(previousWordPosition(caret_), caret_, text::EditKind::Single);
        }
    } else if (event->matches(K::DeleteEndOfWord)) {
        if (hasSelection()) {
            deleteRange(selectionStart(), selectionEnd(), text::EditKind::Single);
        } else {
            deleteRange(caret_, nextWordPosition(caret_), text::EditKind::Single);
        }
    } else if (event->matches(K::Delete)) {
        if (hasSelection()) {
            deleteRange(selectionStart(), selectionEnd(), text::EditKind::Single);
        } else {
            // The whole character: an accent or a skin tone goes with its base.
            deleteRange(caret_, nextPosition(caret_), text::EditKind::Deleting);
        }
    } else if (event->key() == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier)) {
        if (hasSelection()) {
            deleteRange(selectionStart(), selectionEnd(), text::EditKind::Single);
        } else if (caret_ > 0) {
            // One code point, so that a mistyped accent can be taken back alone.
            const std::size_t line = lineOfPosition(caret_);
            const std::size_t column = columnOfPosition(caret_);
            const std::size_t before =
                column >= 2 && QChar::isLowSurrogate(layout_.charAt(line, column - 1).unicode())
                    ? caret_ - 2
                    : caret_ - 1;
            deleteRange(before, caret_, text::EditKind::Deleting);
        }
    } else if (event->matches(K::InsertParagraphSeparator) ||
               event->matches(K::InsertLineSeparator)) {
        // A line break ends a run of typing and is a step of its own.
        insertText(QStringLiteral("\n"), text::EditKind::Single);
    } else if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        insertText(QStringLiteral("\t"), text::EditKind::Typing);
    } else if (!event->text().isEmpty() && event->text().front().isPrint() &&
               (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier))) {
        insertText(event->text(), text::EditKind::Typing);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

// ---- mouse

void TextView::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled()) {
        return;
    }
    sinceInput_.restart();
    const QPoint point = event->position().toPoint();
    const std::size_t position = positionAt(point);
    if (event->button() == Qt::MiddleButton) {
        setCaretPosition(position);
        doPaste(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const bool triple =
        sinceDoubleClick_.isValid() &&
        sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
    sinceDoubleClick_.invalidate();
    selecting_ = true;
    if (triple) {
        selectUnit_ = Unit::Line;
        // The line with its break, so that Delete then takes the line.
        const std::size_t line = lineOfPosition(position);
        unitAnchorStart_ = positionOf(line, 0);
        unitAnchorEnd_ = lineEndWithBreak(line, unitAnchorStart_);
        setSelection(unitAnchorStart_, unitAnchorEnd_);
    } else if (event->modifiers() & Qt::ShiftModifier) {
        selectUnit_ = Unit::Character;
        moveCaret(position, true);
    } else if (hasSelection() && position >= selectionStart() && position < selectionEnd()) {
        mayDrag_ = true;
        selecting_ = false;
        pressPoint_ = point;
    } else {
        selectUnit_ = Unit::Character;
        moveCaret(position, false);
    }
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    const std::size_t position = positionAt(point);
    selectUnit_ = Unit::Word;
    selecting_ = true;
    mayDrag_ = false;
    std::tie(unitAnchorStart_, unitAnchorEnd_) = wordAt(position);
    setSelection(unitAnchorStart_, unitAnchorEnd_);
    sinceDoubleClick_.start();
    doubleClickPoint_ = point;
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (mayDrag_ && (event->buttons() & Qt::LeftButton)) {
        if ((point - pressPoint_).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        mayDrag_ = false;
        const std::size_t start = selectionStart();
        const std::size_t end = selectionEnd();
        auto* drag = new QDrag(this);
        drag->setMimeData(createMimeDataFromSelection());
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move within the view was done by its drop already.
        if (action == Qt::MoveAction && drag->target() != viewport() && isEnabled()) {
            deleteRange(start, end, text::EditKind::Single);
        }
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    dragPoint_ = point;
    if (viewport()->rect().contains(point)) {
        scrollTimer_.stop();
    } else if (!scrollTimer_.isActive()) {
        scrollTimer_.start(50, this);
    }
    const std::size_t position = positionAt(point);
    if (selectUnit_ == Unit::Character) {
        moveCaret(position, true);
    } else {
        selectUnitAt(position, selectUnit_, unitAnchorStart_);
    }
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    scrollTimer_.stop();
    if (mayDrag_ && event->button() == Qt::LeftButton) {
        mayDrag_ = false;
        moveCaret(positionAt(event->position().toPoint()), false);
    }
    if (selecting_ && event->button() == Qt::LeftButton) {
        selecting_ = false;
        copyToPrimary();
    }
}

void TextView::autoScroll() {
    const QRect area = viewport()->rect();
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    if (dragPoint_.y() < area.top()) {
        vertical->setValue(vertical->value() - 1);
    } else if (dragPoint_.y() > area.bottom()) {
        vertical->setValue(vertical->value() + 1);
    }
    if (dragPoint_.x() < area.left()) {
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
    } else if (dragPoint_.x() > area.right()) {
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
    }
    const QPoint inside(std::clamp(dragPoint_.x(), area.left(), area.right()),
                        std::clamp(dragPoint_.y(), area.top(), area.bottom()));
    const std::size_t position = positionAt(inside);
    if (selectUnit_ == Unit::Character) {
        moveCaret(position, true);
    } else {
        selectUnitAt(position, selectUnit_, unitAnchorStart_);
    }
}

// ---- drag and drop

void TextView::dragEnterEvent(QDragEnterEvent* event) {
    if (isEnabled() && canInsertFromMimeData(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    if (!isEnabled() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    dropCaret_ = static_cast<long>(positionAt(event->position().toPoint()));
    viewport()->update();
    event->acceptProposedAction();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_ = -1;
    viewport()->update();
}

bool TextView::isOwnDrag(const QDropEvent* event) const {
    return event->source() == this;
}

void TextView::dropEvent(QDropEvent* event) {
    dropCaret_ = -1;
    if (!isEnabled() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    std::size_t position = positionAt(event->position().toPoint());
    if (isOwnDrag(event) && event->dropAction() == Qt::MoveAction) {
        // Moving the selection within the view: its bytes, exactly.
        event->acceptProposedAction();
        if (position >= selectionStart() && position <= selectionEnd()) {
            return;
        }
        const std::string bytes = selectedBytes();
        const std::size_t length = selectionLength();
        const std::size_t start = selectionStart();
        document_.beginStep();  // one undo gives it back where it was
        deleteRange(start, selectionEnd(), text::EditKind::Single);
        if (position > start) {
            position -= length;
        }
        setCaretPosition(position);
        replaceSelection(bytes, text::EditKind::Single);
        document_.endStep();
        setSelection(position, caret_);
        return;
    }
    setCaretPosition(position);
    insertFromMimeData(event->mimeData());
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

// ---- geometry

QPoint TextView::origin() const {
    return QPoint(static_cast<int>(std::max(originX(), static_cast<double>(INT_MIN / 2))), kMargin);
}

double TextView::originX() const {
    return kMargin - horizontalScrollBar()->value() * hScale_;
}

TextView::Row TextView::topRow() const {
    const auto value = static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
    if (!wrap_) {
        return {std::min(value, lineCount_ - 1), 0};
    }
    if (static_cast<long>(value) >= rows_.total()) {
        return {lineCount_ - 1, 0};
    }
    const RowCounts::Place at = rows_.lineAt(static_cast<long>(value));
    return {at.line, at.row};
}

bool TextView::nextRow(Row& row) {
    if (row.row + 1 < rowsOf(row.line)) {
        ++row.row;
        return true;
    }
    if (row.line + 1 < lineCount_) {
        ++row.line;
        row.row = 0;
        return true;
    }
    return false;
}

bool TextView::previousRow(Row& row) {
    if (row.row > 0) {
        --row.row;
        return true;
    }
    if (row.line > 0) {
        --row.line;
        row.row = rowsOf(row.line) - 1;
        return true;
    }
    return false;
}

int TextView::visibleRows() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / layout_.lineHeight());
}

QRect TextView::rowRect(long index) const {
    return QRect(0, kMargin + static_cast<int>(index) * layout_.lineHeight(), viewport()->width(),
                 layout_.lineHeight());
}

long TextView::rowIndexOf(std::size_t line, int row) {
    if (!wrap_) {
        return static_cast<long>(line) - static_cast<long>(topRow().line);
    }
    rowsOf(line);  // the row was found in its layout: its count is known now
    return rows_.rowsBefore(line) + row - verticalScrollBar()->value();
}

std::size_t TextView::positionAt(const QPoint& point) {
    const long index = static_cast<long>(
        std::floor(static_cast<double>(point.y() - kMargin) / layout_.lineHeight()));
    Row row = topRow();
    if (!wrap_) {
        row.line = static_cast<std::size_t>(
            std::clamp(static_cast<long>(row.line) + index, 0L, static_cast<long>(lineCount_) - 1));
    } else {
        for (long i = 0; i < index && nextRow(row); ++i) {
        }
        for (long i = 0; i > index && previousRow(row); --i) {
        }
    }
    const double x = point.x() - originX();
    return positionOf(row.line, layout_.columnAt(row.line, row.row, x));
}

void TextView::scrollToRow(Row row) {
    const long index = rowIndexOf(row.line, row.row);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(index));
}

void TextView::ensureCaretVisible() {
    const std::size_t line = lineOfPosition(caret_);
    const std::size_t column = columnOfPosition(caret_);
    const int row = layout_.rowOf(line, column);
    QScrollBar* vertical = verticalScrollBar();
    const long rows = visibleRows();
    long index = rowIndexOf(line, row);
    if (wrap_ && index >= rows) {
        // The screen that will end at the caret is measured first, so that
        // its paint finds no estimate to correct and the caret stays in sight.
        for (std::size_t i = line, n = 0; i-- > 0 && n < static_cast<std::size_t>(rows); ++n) {
            rowsOf(i);
        }
        index = rowIndexOf(line, row);
    }
    if (index < 0) {
        vertical->setValue(vertical->value() + static_cast<int>(index));
    } else if (index >= rows) {
        vertical->setValue(vertical->value() + static_cast<int>(index - rows + 1));
    }
    if (wrap_) {
        return;
    }
    // What will be on screen left of the caret is measured first, so that its
    // x does not move once painted.
    double reach = viewport()->width();
    std::size_t chars = 0;
    for (std::size_t i = layout_.segmentOf(line, column);
         i-- > 0 && reach > 0 && chars < TextLayout::kRowReach;) {
        chars += layout_.segment(line, i).text.size();
        reach -= layout_.segmentWidth(line, i);
    }
    const double x = layout_.xOf(line, column);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = std::max(1, viewport()->width() - 2 * kMargin - 1);
    const double scrolled = horizontal->value() * hScale_;
    auto units = [&](double pixels) {
        return static_cast<int>(
            std::clamp(std::round(pixels / hScale_), 0.0, static_cast<double>(INT_MAX)));
    };
    if (x < scrolled) {
        horizontal->setValue(units(x - width / 4));
    } else if (x > scrolled + width) {
        const int wanted = units(x - width + width / 4);
        if (wanted > horizontal->maximum()) {
            horizontal->setMaximum(wanted);  // estimates of widths fell short
        }
        horizontal->setValue(wanted);
    }
}

void TextView::updateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    const int rows = visibleRows();
    const long total = wrap_ ? rows_.total() : static_cast<long>(lineCount_);
    vertical->setPageStep(rows);
    vertical->setRange(0,
                       static_cast<int>(std::clamp(total - rows, 0L, static_cast<long>(INT_MAX))));
    if (wrap_) {
        horizontal->setRange(0, 0);
        return;
    }
    const double scale = std::max(1.0, std::ceil((layout_.widestLine() + 2 * kMargin + 2) / 1e9));
    const double scrolled = horizontal->value() * hScale_;
    const bool rescaled = scale != hScale_;
    hScale_ = scale;
    horizontal->setRange(0, horizontalRange());
    if (rescaled) {
        horizontal->setValue(static_cast<int>(scrolled / hScale_));
    }
    horizontal->setPageStep(std::max(1, static_cast<int>(viewport()->width() / hScale_)));
}

int TextView::horizontalRange() {
    const double widest = layout_.widestLine() + 2 * kMargin + 2;
    return static_cast<int>(
        std::clamp(std::ceil((widest - viewport()->width()) / hScale_), 0.0, 1e9));
}

void TextView::setWrapping(bool wrap) {
    wrap_ = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateWrapWidth();
    verticalScrollBar()->setValue(0);
    updateScrollBars();
    ensureCaretVisible();
    viewport()->update();
}

void TextView::setTabDistance(double pixels) {
    layout_.setTabDistance(pixels);
    if (wrap_) {
        rebuildRowCounts();
    }
    updateScrollBars();
    viewport()->update();
}

void TextView::updateWrapWidth() {
    layout_.setWrapWidth(wrap_ ? std::max(1, viewport()->width() - 2 * kMargin) : 0);
    rows_.reset(0);
    if (wrap_) {
        rebuildRowCounts();
    }
}

void TextView::rebuildRowCounts() {
    rows_.reset(lineCount_, 1);
    measureRows(0, lineCount_);
}

void TextView::measureRows(std::size_t line, std::size_t count) {
    // Within what the layout keeps, so that measuring pushes out nothing on
    // screen; a short text is then always counted exactly, and lines beyond
    // the budget are measured as they come into sight.
    std::size_t budget = kMeasuredChars;
    for (const std::size_t end = std::min(line + count, lineCount_); line < end; ++line) {
        const std::size_t cost = layout_.lineLength(line) + 1;  // empty lines cost too
        if (cost > budget) {
            break;
        }
        budget -= cost;
        rows_.set(line, layout_.rowCount(line));
    }
}

int TextView::rowsOf(std::size_t line) {
    const int rows = layout_.rowCount(line);
    if (!wrap_ || line >= rows_.lines()) {
        return rows;
    }
    const int held = rows_.rowsOf(line);
    if (held != rows) {
        const Row top = topRow();
        rows_.set(line, rows);
        updateScrollBars();
        if (line < top.line) {
            QScrollBar* vertical = verticalScrollBar();
            vertical->setValue(vertical->value() + rows - held);
        }
    }
    return rows;
}

int TextView::firstVisibleLine() const {
    return toInt(topRow().line);
}

bool TextView::focusNextPrevChild(bool next) {
    // Tab is a character here, as in the text box before.
    if (isEnabled()) {
        return false;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TextView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layout_.setBoxWidth(viewport()->width() - 2 * kMargin);
    if (wrap_) {
        updateWrapWidth();
    }
    updateScrollBars();
}

// ---- painting and the caret

QRect TextView::caretRect() {
    const std::size_t line = lineOfPosition(caret_);
    const std::size_t column = columnOfPosition(caret_);
    const long index = rowIndexOf(line, layout_.rowOf(line, column));
    const int x = static_cast<int>(std::clamp(std::floor(originX() + layout_.xOf(line, column)),
                                              INT_MIN / 2.0, INT_MAX / 2.0));
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return QRect(x, rowRect(index).top(), width, layout_.lineHeight());
}

bool TextView::caretWanted() const {
    return isEnabled() && isVisible() && hasFocus();
}

void TextView::restartBlink() {
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (caretWanted() && flash > 0 && sinceInput_.elapsed() < kBlinkForMs) {
        blink_.start(flash / 2, this);
    } else {
        blink_.stop();
    }
    updateCaret();
}

void TextView::updateCaret() {
    if (!caretDrawn_.isNull()) {
        viewport()->update(caretDrawn_);
    }
    const QRect now = caretRect();
    if (now != caretDrawn_) {
        viewport()->update(now);
    }
}

void TextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        if (!caretWanted() || sinceInput_.elapsed() >= kBlinkForMs) {
            blink_.stop();
            caretOn_ = true;
        } else {
            caretOn_ = !caretOn_;
        }
        viewport()->update(caretRect());
        return;
    }
    if (event->timerId() == scrollTimer_.timerId()) {
        autoScroll();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void TextView::drawSegment(QPainter& painter, const TextSegment& seg, QPointF at, const QRect& clip,
                           std::size_t lineStart, std::size_t selStart, std::size_t selEnd) {
    // Only the glyphs within the area to paint: a segment holds thousands,
    // and a blink of the caret paints a sliver.
    const QTextLine row = seg.layout.lineAt(0);
    const int length = static_cast<int>(seg.text.size());
    // Right-to-left text is in no left-to-right order on screen: all of it,
    // which the painter's clip cuts.
    const bool ordered = seg.leftToRight;
    const int from = ordered ? std::max(0, row.xToCursor(clip.left() - at.x()) - 1) : 0;
    const int to =
        ordered ? std::min(length, row.xToCursor(clip.right() + 1 - at.x()) + 1) : length;
    if (from >= to) {
        return;
    }
    const auto local = [&](std::size_t position) {
        const std::size_t start = lineStart + seg.start;
        return static_cast<int>(
            std::clamp(position, start, start + static_cast<std::size_t>(length)) - start);
    };
    const int selFrom = std::clamp(local(selStart), from, to);
    const int selTo = std::clamp(local(selEnd), from, to);
    const QPalette& colors = palette();
    if (from == 0 && to == length && selFrom == selTo) {
        // All of it, in one colour: drawn straight from the layout, which
        // spares making runs of its glyphs first.
        painter.setPen(colors.color(QPalette::Text));
        row.draw(&painter, at);
        return;
    }
    if (selFrom < selTo) {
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

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    layout_.setRowsShown(visibleRows() + 1);
    layout_.setBoxWidth(viewport()->width() - 2 * kMargin);
    const QRect clip = event->rect();
    const QPalette& colors = palette();
    painter.fillRect(clip, colors.brush(QPalette::Base));
    painter.setPen(colors.color(QPalette::Text));
    painter.setFont(layout_.font());

    QTextCharFormat selected;
    selected.setBackground(colors.brush(QPalette::Highlight));
    selected.setForeground(colors.brush(QPalette::HighlightedText));
    const std::size_t selStart = selectionStart();
    const std::size_t selEnd = selectionEnd();
    const int height = layout_.lineHeight();
    const QPointF at(originX(), kMargin);

    // What an input method composes is shown at the caret, in the text.
    const bool composing = !preedit_.isEmpty() && isEnabled();
    QTextLayout composition(preedit_, layout_.font());
    QRect composeAt;
    int composeWidth = 0;
    std::size_t caretLine = 0;
    if (composing) {
        composition.beginLayout();
        QTextLine row = composition.createLine();
        row.setLineWidth(1e6);
        row.setPosition(QPointF(0, layout_.ascent() - row.ascent()));
        composition.endLayout();
        composeAt = caretRect();
        composeWidth = static_cast<int>(std::ceil(row.naturalTextWidth())) + 1;
        caretLine = lineOfPosition(caret_);
    }

    // The first row that meets the area to paint.
    Row row = topRow();
    long index = std::max(0, (clip.top() - kMargin) / height);
    if (!wrap_) {
        row.line = std::min(row.line + static_cast<std::size_t>(index), lineCount_);
    } else {
        for (long i = 0; i < index; ++i) {
            if (!nextRow(row)) {
                row.line = lineCount_;
                break;
            }
        }
    }
    // Each line starts one character after the end of the line before.
    std::size_t lineStart = row.line < lineCount_ ? positionOf(row.line, 0) : 0;
    for (; row.line < lineCount_ && kMargin + index * height <= clip.bottom();
         lineStart += layout_.lineLength(row.line) + 1, ++row.line) {
        const std::size_t line = row.line;
        const int y = kMargin + static_cast<int>(index) * height;
        const std::size_t length = layout_.lineLength(line);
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
        if (wrap_) {
            TextSegment& seg = layout_.segment(line, 0);
            seg.layout.draw(&painter, QPointF(at.x(), y - row.row * height), selections(seg), clip);
            const int rows = rowsOf(line);
            const QTextLine last = seg.layout.lineAt(rows - 1);
            endX = last.isValid() ? last.naturalTextWidth() : 0;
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
                double x = layout_.segmentX(line, i);
                // Bounded in characters too: characters that measure nothing
                // would never take x to the right edge.
                for (std::size_t drawn = 0; i < count && x < right && drawn < TextLayout::kRowReach;
                     ++i) {
                    TextSegment& seg = layout_.segment(line, i);  // measured now, if it was not
                    drawSegment(painter, seg, QPointF(at.x() + x + shift, y), part, lineStart,
                                selStart, selEnd);
                    x += layout_.segmentWidth(line, i);
                    drawn += static_cast<std::size_t>(seg.text.size());
                }
                painter.setClipping(false);
            };
            if (composing && line == caretLine) {
                // The text after the caret makes room for what is being composed.
                const int caretX = composeAt.left();
                drawPart(clip.intersected(QRect(QPoint(INT_MIN / 2, clip.top()),
                                                QPoint(caretX - 1, clip.bottom()))),
                         0);
                drawPart(clip.translated(-composeWidth, 0)
                             .intersected(QRect(QPoint(caretX, clip.top()),
                                                QPoint(INT_MAX / 2, clip.bottom()))),
                         composeWidth);
            } else {
                drawPart(clip, 0);
            }
            if (selEnd > lineStart + length && selStart <= lineStart + length &&
                line + 1 < lineCount_) {
                endX = layout_.lineWidth(line);
            }
        }
        // A selected line break shows as a little of the selection's colour.
        const int endRowTop = kMargin + static_cast<int>(index) * height;
        if (selEnd > lineStart + length && selStart <= lineStart + length &&
            line + 1 < lineCount_) {
            painter.fillRect(
                QRectF(at.x() + endX, endRowTop, layout_.averageCharWidth() / 2, height),
                colors.brush(QPalette::Highlight));
        }
        ++index;
        row.row = 0;
    }

    caretDrawn_ = QRect();
    if (composing) {
        const QRect box(composeAt.left(), composeAt.top(), composeWidth, height);
        if (wrap_) {
            painter.fillRect(box, colors.brush(QPalette::Base));  // over the text, when wrapping
        }
        painter.setPen(colors.color(QPalette::Text));
        composition.draw(&painter, QPointF(box.left(), box.top()));
        painter.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
        if (caretWanted()) {
            const double x = box.left() + composition.lineAt(0).cursorToX(preeditCursor_);
            painter.fillRect(QRectF(x, box.top(), composeAt.width(), height),
                             colors.brush(QPalette::Text));
        }
        caretDrawn_ = box;
    } else if (caretShown()) {
        const QRect caret = caretRect();
        if (caret.intersects(clip)) {
            painter.fillRect(caret, colors.brush(QPalette::Text));
        }
        caretDrawn_ = caret;
    } else if (caretWanted()) {
        caretDrawn_ = caretRect();
    }
    if (dropCaret_ >= 0) {
        const std::size_t saved = caret_;
        caret_ = static_cast<std::size_t>(dropCaret_);
        painter.fillRect(caretRect(), colors.brush(QPalette::Text));
        caret_ = saved;
    }
    layout_.trim();
    if (!wrap_ && horizontalScrollBar()->maximum() != horizontalRange()) {
        // What this paint measured made the text wider or narrower than estimated.
        QTimer::singleShot(0, this, [this] { updateScrollBars(); });
    }
}

// ---- focus, visibility, state

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    sinceInput_.restart();
    restartBlink();
    update();  // the focus frame
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    document_.breakUndoRun();
    blink_.stop();
    updateCaret();
    update();
}

void TextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    updateScrollBars();
    restartBlink();
}

void TextView::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    blink_.stop();
    scrollTimer_.stop();
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
            layout_.setFont(font());
            if (wrap_) {
                rebuildRowCounts();
            }
            updateScrollBars();
            viewport()->update();
            break;
        case QEvent::EnabledChange:
            preedit_.clear();
            restartBlink();
            viewport()->update();
            break;
        case QEvent::PaletteChange:
        case QEvent::ActivationChange:
            viewport()->update();
            break;
        default:
            break;
    }
}

// ---- input methods

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    sinceInput_.restart();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            const long from = static_cast<long>(caret_) + event->replacementStart();
            const auto start = static_cast<std::size_t>(std::max(0L, from));
            setSelection(start, start + static_cast<std::size_t>(event->replacementLength()));
        }
        insertText(event->commitString(), text::EditKind::Typing);
    }
    preedit_ = event->preeditString();
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = std::clamp(attribute.start, 0, static_cast<int>(preedit_.size()));
        } else if (attribute.type == QInputMethodEvent::Selection && preedit_.isEmpty()) {
            setSelection(static_cast<std::size_t>(std::max(0, attribute.start)),
                         static_cast<std::size_t>(std::max(0, attribute.start + attribute.length)));
        }
    }
    viewport()->update();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    auto* self = const_cast<TextView*>(this);
    // Around the caret within its line, bounded: a line may be megabytes.
    constexpr std::size_t kAround = 1024;
    const std::size_t line = lineOfPosition(caret_);
    const std::size_t lineStart = positionOf(line, 0);
    const std::size_t lineEnd = lineStart + layout_.lineLength(line);
    const std::size_t from = std::max(lineStart, caret_ > kAround ? caret_ - kAround : 0);
    const std::size_t to = std::min(lineEnd, caret_ + kAround);
    switch (query) {
        case Qt::ImEnabled:
            return isEnabled();
        case Qt::ImCursorRectangle:
            return self->caretRect().translated(viewport()->pos());
        case Qt::ImAnchorRectangle: {
            const std::size_t caret = caret_;
            self->caret_ = anchor_;
            const QRect rect = self->caretRect().translated(viewport()->pos());
            self->caret_ = caret;
            return rect;
        }
        case Qt::ImFont:
            return layout_.font();
        case Qt::ImSurroundingText:
            return textBetween(from, to);
        case Qt::ImCursorPosition:
            return toInt(caret_ - from);
        case Qt::ImAnchorPosition:
            return toInt(std::clamp(anchor_, from, to) - from);
        case Qt::ImAbsolutePosition:
            return toInt(caret_);
        case Qt::ImCurrentSelection:
            return textBetween(selectionStart(),
                               std::min(selectionEnd(), selectionStart() + kWordReach));
        case Qt::ImTextBeforeCursor:
            return textBetween(from, caret_);
        case Qt::ImTextAfterCursor:
            return textBetween(caret_, to);
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImReadOnly:
            return false;
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace toolkit
