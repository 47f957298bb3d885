#include "toolkit/textediting.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/textcodec.h"
#include "toolkit/textlayout.h"

namespace toolkit {

namespace {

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

// Neither a word's character nor a space: a run of these is a word of its own.
bool isPunctuation(QChar c) {
    return !isWordChar(c) && !isSpace(c);
}

// What a double-click takes as a word's: anything but a space or a mark.
bool isClickWord(QChar c) {
    return !isSpace(c) && !isSeparator(c);
}

constexpr bool kForward = true;
constexpr bool kBack = false;

// Where the run of characters that `in` takes ends, going from i forward
// (or back, from just after i - 1).
qsizetype over(const QString& text, qsizetype i, bool forward, bool (*in)(QChar)) {
    if (forward) {
        while (i < text.size() && in(text[i])) {
            ++i;
        }
    } else {
        while (i > 0 && in(text[i - 1])) {
            --i;
        }
    }
    return i;
}

}  // namespace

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

bool keyMatches(const QKeyEvent& key, QKeySequence::StandardKey standard) {
    // The platform's bindings of one key each, read once: they stay as they
    // are while the application runs.
    static const auto bindings = [] {
        std::array<std::vector<int>, QKeySequence::Cancel + 1> table;
        for (int i = 1; i < static_cast<int>(table.size()); ++i) {
            const auto all = QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(i));
            for (const QKeySequence& sequence : all) {
                if (sequence.count() == 1) {
                    table[static_cast<std::size_t>(i)].push_back(sequence[0].toCombined());
                }
            }
        }
        return table;
    }();
    const auto index = static_cast<std::size_t>(standard);
    if (index == 0 || index >= bindings.size()) {
        return key.matches(standard);
    }
    // As Qt compares: the keypad and a group switch make no difference.
    const int pressed = (key.modifiers().toInt() | key.key()) &
                        ~(Qt::KeypadModifier | Qt::GroupSwitchModifier).toInt();
    const std::vector<int>& keys = bindings[index];
    return std::find(keys.begin(), keys.end(), pressed) != keys.end();
}

TextEditing::TextEditing(const text::Document& document, TextLayout& layout, Places* places)
    : document_(document), layout_(layout), places_(places) {}

std::size_t TextEditing::lineOf(std::size_t position) const {
    if (places_ != nullptr) {
        return places_->lineOf(position);
    }
    return document_.lineOf(document_.offsetOfChar(position));
}

std::size_t TextEditing::columnOf(std::size_t position) const {
    if (places_ != nullptr) {
        return places_->columnOf(position);
    }
    const std::size_t line = lineOf(position);
    const std::size_t lineStart = document_.charOf(document_.lineStart(line));
    return std::min(position - std::min(position, lineStart), layout_.lineLength(line));
}

std::size_t TextEditing::positionOf(std::size_t line, std::size_t column) const {
    if (places_ != nullptr) {
        return places_->positionOf(line, column);
    }
    return document_.charOf(document_.lineStart(line)) + std::min(column, layout_.lineLength(line));
}

QString TextEditing::textBetween(std::size_t from, std::size_t to) const {
    to = std::min(to, chars());
    if (from >= to) {
        return QString();
    }
    const std::string bytes =
        document_.slice(document_.offsetOfChar(from), document_.offsetOfChar(to));
    return shownFrom(text::decode(document_.encoding(), bytes));
}

std::size_t TextEditing::lineOffset(std::size_t line) const {
    return places_ != nullptr ? places_->lineOffset(line) : document_.lineStart(line);
}

QString TextEditing::lineText(std::size_t line, std::size_t from, std::size_t to) const {
    // Near the line's start, its bytes are read from where it starts, which
    // the caret's place knows: finding a character's offset walks the bytes
    // of a piece. No unit of shown text takes more than three bytes.
    constexpr std::size_t kNearStart = 4096;
    if (from >= to) {
        return QString();
    }
    if (to > kNearStart) {
        const std::size_t start = positionOf(line, 0);
        return textBetween(start + from, start + to);
    }
    const std::size_t unitBytes = document_.encoding() == text::Encoding::Windows1252 ? 1 : 3;
    const std::size_t offset = lineOffset(line);
    const std::u16string units =
        text::decode(document_.encoding(), document_.slice(offset, offset + unitBytes * to));
    const std::size_t end = std::min(to, units.size());
    return from < end ? shownFrom(std::u16string_view(units).substr(from, end - from)) : QString();
}

std::size_t TextEditing::nextPosition(std::size_t position) {
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
    if (column < layout_.lineLength(line)) {
        return positionOf(line, layout_.nextColumn(line, column));
    }
    return std::min(position + 1, chars());
}

std::size_t TextEditing::previousPosition(std::size_t position) {
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
    if (column > 0) {
        return positionOf(line, layout_.previousColumn(line, column));
    }
    return position > 0 ? position - 1 : 0;
}

bool TextEditing::rightToLeftAt(std::size_t position) {
    const std::size_t line = lineOf(position);
    const TextSegment& seg = layout_.segment(line, layout_.segmentOf(line, columnOf(position)));
    const Qt::LayoutDirection direction = seg.layout.textOption().textDirection();
    return direction == Qt::RightToLeft ||
           (direction == Qt::LayoutDirectionAuto && seg.text.isRightToLeft());
}

// On screen, as the line's layout orders its characters; past the line's
// visual end, on in the line's own direction to the next or previous line.
std::size_t TextEditing::visualPosition(std::size_t position, bool right) {
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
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
        return line + 1 < lineCount() ? lineStart + layout_.lineLength(line) + 1 : position;
    }
    return line > 0 ? lineStart - 1 : position;
}

std::size_t TextEditing::lineEndWithBreak(std::size_t line, std::size_t lineStart) {
    return lineStart + layout_.lineLength(line) + (line + 1 < lineCount() ? 1 : 0);
}
std::size_t TextEditing::nextWordPosition(std::size_t position) {
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
    const std::size_t length = layout_.lineLength(line);
    if (column >= length) {
        return std::min(position + 1, chars());
    }
    const std::size_t start = positionOf(line, 0);
    const std::size_t reach = std::min(length, column + kWordReach);
    const QString text = lineText(line, column, reach);
    qsizetype i = 0;
    if (isWordChar(text[0])) {
        i = over(text, i, kForward, isWordChar);
    } else if (!isSpace(text[0])) {
        i = over(text, i, kForward, isPunctuation);
    }
    i = over(text, i, kForward, isSpace);
    return start + column + static_cast<std::size_t>(i);
}

std::size_t TextEditing::previousWordPosition(std::size_t position) {
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
    if (column == 0) {
        return position > 0 ? position - 1 : 0;
    }
    const std::size_t start = positionOf(line, 0);
    const std::size_t from = column > kWordReach ? column - kWordReach : 0;
    const QString text = lineText(line, from, column);
    qsizetype i = over(text, text.size(), kBack, isSpace);
    i = i > 0 && isWordChar(text[i - 1]) ? over(text, i, kBack, isWordChar)
                                         : over(text, i, kBack, isPunctuation);
    return start + from + static_cast<std::size_t>(i);
}

// A double-click's word is as Qt's text boxes find it: a run of punctuation
// is a word of its own, and a click just after a word (or on the space after
// it) takes that word. Only so far either way along the line is looked at.
std::pair<std::size_t, std::size_t> TextEditing::wordAt(std::size_t position) {
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
    const std::size_t length = layout_.lineLength(line);
    const std::size_t lineStart = positionOf(line, 0);
    const std::size_t from = column > kWordReach ? column - kWordReach : 0;
    const QString text = lineText(line, from, std::min(length, column + kWordReach));
    const auto at = static_cast<qsizetype>(column - from);
    // Back from just after the character clicked on, over any spaces, to the
    // start of the run of marks or of word characters before them.
    qsizetype start = at;
    qsizetype end = at;  // from start to here is the run's already
    if (at > 0 && !(column == length && !isClickWord(text[at - 1]))) {
        end = over(text, column == length ? at : at + 1, kBack, isSpace);
        start = over(text, end, kBack,
                     end > 0 && isSeparator(text[end - 1]) ? isSeparator : isClickWord);
    }
    if (start < text.size()) {
        end = over(text, end, kForward, isSeparator(text[start]) ? isSeparator : isClickWord);
    }
    return {lineStart + from + static_cast<std::size_t>(start),
            lineStart + from + static_cast<std::size_t>(end)};
}

std::size_t TextEditing::verticalPosition(std::size_t position, long rows) {
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
    if (goalX_ < 0) {
        goalX_ = layout_.xOf(line, column);
    }
    Row row{line, layout_.rowOf(line, column)};
    long moved = 0;
    if (!layout_.wrapping()) {
        const long target =
            std::clamp(static_cast<long>(line) + rows, 0L, static_cast<long>(lineCount()) - 1);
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

std::size_t TextEditing::homePosition(std::size_t position) {
    const std::size_t line = lineOf(position);
    const int row = layout_.rowOf(line, columnOf(position));
    return positionOf(line, layout_.rowStart(line, row));
}

std::size_t TextEditing::endPosition(std::size_t position) {
    const std::size_t line = lineOf(position);
    const int row = layout_.rowOf(line, columnOf(position));
    return positionOf(line, layout_.rowEnd(line, row));
}

std::size_t TextEditing::backspacePosition(std::size_t position) {
    if (position == 0) {
        return 0;
    }
    const std::size_t line = lineOf(position);
    const std::size_t column = columnOf(position);
    return column >= 2 && QChar::isLowSurrogate(layout_.charAt(line, column - 1).unicode())
               ? position - 2
               : position - 1;
}

int TextEditing::rowsOf(std::size_t line) {
    return places_ != nullptr ? places_->rowsOf(line) : layout_.rowCount(line);
}

bool TextEditing::nextRow(Row& row) {
    if (row.row + 1 < rowsOf(row.line)) {
        ++row.row;
        return true;
    }
    if (row.line + 1 < lineCount()) {
        ++row.line;
        row.row = 0;
        return true;
    }
    return false;
}

bool TextEditing::previousRow(Row& row) {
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

std::optional<TextEditing::Move> TextEditing::moveFor(const QKeyEvent& key, std::size_t caret,
                                                      std::size_t anchor, long page) {
    using K = QKeySequence;
    struct Along {
        K::StandardKey move;
        K::StandardKey select;
        std::size_t (TextEditing::*to)(std::size_t);
    };
    static const Along alongs[] = {
        {K::MoveToNextChar, K::SelectNextChar, &TextEditing::rightPosition},
        {K::MoveToPreviousChar, K::SelectPreviousChar, &TextEditing::leftPosition},
        {K::MoveToNextWord, K::SelectNextWord, &TextEditing::nextWordPosition},
        {K::MoveToPreviousWord, K::SelectPreviousWord, &TextEditing::previousWordPosition},
        {K::MoveToStartOfLine, K::SelectStartOfLine, &TextEditing::homePosition},
        {K::MoveToEndOfLine, K::SelectEndOfLine, &TextEditing::endPosition},
    };
    for (const Along& m : alongs) {
        const bool select = keyMatches(key, m.select);
        if (!select && !keyMatches(key, m.move)) {
            continue;
        }
        if (!select && caret != anchor &&
            (m.move == K::MoveToNextChar || m.move == K::MoveToPreviousChar)) {
            // To the selection's end on the side the arrow points to.
            const bool toEnd = (m.move == K::MoveToNextChar) != rightToLeftAt(caret);
            return Move{toEnd ? std::max(caret, anchor) : std::min(caret, anchor)};
        }
        return Move{(this->*m.to)(caret), select};
    }
    page = std::max(1L, page);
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
        const bool select = keyMatches(key, v.select);
        if (!select && !keyMatches(key, v.move)) {
            continue;
        }
        std::size_t to = verticalPosition(caret, v.rows);
        if (select && (v.rows == 1 || v.rows == -1) && to == caret) {
            to = v.rows < 0 ? 0 : chars();  // Shift takes the rest of the row, as Qt's boxes do
        }
        return Move{to, select, true};
    }
    if (keyMatches(key, K::MoveToStartOfDocument) || keyMatches(key, K::SelectStartOfDocument)) {
        return Move{0, keyMatches(key, K::SelectStartOfDocument)};
    }
    if (keyMatches(key, K::MoveToEndOfDocument) || keyMatches(key, K::SelectEndOfDocument)) {
        return Move{chars(), keyMatches(key, K::SelectEndOfDocument)};
    }
    return std::nullopt;
}

long TextEditing::pageScroll(const QKeyEvent& key, long page) const {
    using K = QKeySequence;
    page = std::max(1L, page);
    if (keyMatches(key, K::MoveToNextPage) || keyMatches(key, K::SelectNextPage)) {
        return page;
    }
    if (keyMatches(key, K::MoveToPreviousPage) || keyMatches(key, K::SelectPreviousPage)) {
        return -page;
    }
    return 0;
}

std::optional<TextEditing::Deletion> TextEditing::deletionFor(const QKeyEvent& key,
                                                              std::size_t caret,
                                                              std::size_t anchor) {
    using K = QKeySequence;
    const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool backspace = key.key() == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier);
    if (!keyMatches(key, K::DeleteStartOfWord) && !keyMatches(key, K::DeleteEndOfWord) &&
        !keyMatches(key, K::Delete) && !backspace) {
        return std::nullopt;
    }
    // A selection, like a word, goes as a step of its own.
    if (caret != anchor) {
        return Deletion{std::min(caret, anchor), std::max(caret, anchor)};
    }
    if (keyMatches(key, K::DeleteStartOfWord)) {
        return Deletion{previousWordPosition(caret), caret};
    }
    if (keyMatches(key, K::DeleteEndOfWord)) {
        return Deletion{caret, nextWordPosition(caret)};
    }
    if (keyMatches(key, K::Delete)) {
        // The whole character: an accent or a skin tone goes with its base.
        return Deletion{caret, nextPosition(caret), text::EditKind::Deleting};
    }
    return Deletion{backspacePosition(caret), caret, text::EditKind::Deleting};
}

}  // namespace toolkit
