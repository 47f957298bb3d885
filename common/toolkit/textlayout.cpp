#include "toolkit/textlayout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <functional>

namespace toolkit {

namespace {

constexpr std::size_t kSegmentsKept = 512;
// Laid-out text costs some 40 bytes a character: at most this much is kept.
constexpr std::size_t kCharsKept = 128 * 1024;
constexpr std::size_t kLinesKept = 4096;
// Lines up to this many bytes are measured from their own bytes.
constexpr std::size_t kNear = 512;

// Shown for a control character, which fonts draw as nothing: a box of its
// own width, so that it can be seen and the caret moves over it.
constexpr char16_t kControlBox = 0x25A1;

// Characters that would end or split a row inside QTextLayout are shown as a
// box too (the separators, which read as a line break elsewhere) or as the
// replacement character: a row is exactly one line of the document.
// Answers whether what is left is plain Latin, which needs no shaping.
bool makeShowable(QString& text, bool& leftToRight) {
    bool plain = true;
    leftToRight = true;
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == 0x2028 || u == 0x2029) {
            c = QChar(kControlBox);
            plain = false;
        } else if (u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC) {
            c = QChar(0xFFFD);
            plain = false;
        } else if (u < 0x20 ? u != '\t' : (u >= 0x7F && u < 0xA0)) {
            c = QChar(kControlBox);
        } else if (u >= 0x0250) {
            plain = false;
            if (u >= 0x0590 && leftToRight) {
                const QChar::Direction direction = c.direction();
                leftToRight = direction != QChar::DirR && direction != QChar::DirAL &&
                              direction != QChar::DirRLE && direction != QChar::DirRLO &&
                              direction != QChar::DirRLI && !c.isSurrogate();
            }
        }
    }
    return plain;
}

// Keeps the `keep` entries used last.
template <typename Map, typename Used>
void dropLeastUsed(Map& map, std::size_t keep, Used used) {
    std::vector<std::uint64_t> stamps;
    stamps.reserve(map.size());
    for (const auto& entry : map) {
        stamps.push_back(used(entry.second));
    }
    std::nth_element(stamps.begin(), stamps.end() - static_cast<std::ptrdiff_t>(keep),
                     stamps.end());
    const std::uint64_t cut = *(stamps.end() - static_cast<std::ptrdiff_t>(keep));
    for (auto it = map.begin(); it != map.end();) {
        it = used(it->second) < cut ? map.erase(it) : std::next(it);
    }
}

}  // namespace

TextLayout::TextLayout(const text::Document& document) : document_(document) {
    setFont(QFont());
}

void TextLayout::setFont(const QFont& font) {
    font_ = font;
    shapedFont_ = font;
    shapedFont_.setStyleStrategy(
        QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping));
    // Plain Latin is laid out without ligatures and kerning, as a plain text
    // box draws it: a screenful lays out in far less time, and every
    // character keeps a place of its own for the caret. Any other text is
    // shaped (see layOut): Arabic joins, and brackets mirror in a
    // right-to-left run, only when shaped.
    font_.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    const QFontMetricsF metrics(font_);
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = metrics.ascent();
    averageWidth_ = std::max(1.0, metrics.averageCharWidth());
    clear();
}

void TextLayout::setTabDistance(double pixels) {
    tabDistance_ = pixels > 0 ? pixels : 80;
    clear();
}

void TextLayout::setWrapWidth(double width) {
    const double wanted = std::max(0.0, width);
    if (wanted != wrapWidth_) {
        wrapWidth_ = wanted;
        clear();
    }
}

void TextLayout::clear() {
    last_ = nullptr;
    lines_.clear();
    segments_.clear();
    layoutsMade_ = 0;
    held_ = 0;
    heldKnown_ = false;
}

void TextLayout::recount() {
    held_ = 0;
    for (const auto& entry : segments_) {
        held_ += static_cast<std::size_t>(entry.second->text.size());
    }
}

void TextLayout::changed(const text::Change& change, std::size_t oldLineCount) {
    Edited edited;
    edited.first = document_.lineOf(change.offset);
    edited.last = document_.lineOf(change.offset + change.inserted);
    edited.column = document_.columnOf(change.offset);
    changedLines(change, oldLineCount, edited, false);
}

void TextLayout::changed(const text::Change& change, std::size_t oldLineCount,
                         const Edited& edited) {
    changedLines(change, oldLineCount, edited, true);
}

void TextLayout::changedLines(const text::Change& change, std::size_t oldLineCount,
                              const Edited& edited, bool grownKnown) {
    last_ = nullptr;
    const std::size_t lineCount = document_.lineCount();
    const auto delta =
        static_cast<std::ptrdiff_t>(lineCount) - static_cast<std::ptrdiff_t>(oldLineCount);
    const std::size_t first = edited.first;
    const std::size_t last = edited.last;
    // Bytes after the change moved by this much.
    const auto moved =
        static_cast<std::ptrdiff_t>(change.inserted) - static_cast<std::ptrdiff_t>(change.removed);
    auto shiftedBytes = [&](std::size_t offset) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + moved);
    };

    if (delta == 0 && first == last) {
        // An edit inside one line: what lies before the edited segment keeps
        // its text, its layout and its width (a wrapped line is one segment,
        // laid out again). Every other line keeps its length, so this one
        // gained what the document did.
        auto found = lines_.find(first);
        const std::size_t kept = wrapping() ? 0 : edited.column / kSegment;
        if (found != lines_.end()) {
            LineInfo old = std::move(found->second);
            lines_.erase(found);
            const auto chars = static_cast<std::ptrdiff_t>(old.chars) + edited.grown;
            const auto end = static_cast<std::ptrdiff_t>(old.end) + moved;
            // A short line is read again: its first letters may have changed
            // its direction.
            const bool longLine =
                end >= static_cast<std::ptrdiff_t>(old.start + kNear) && !old.rightToLeft;
            LineInfo& now = grownKnown && chars >= 0 && longLine
                                ? add(first, old.start, static_cast<std::size_t>(end),
                                      static_cast<std::size_t>(chars))
                                : info(first);
            for (std::size_t i = 0; i < kept && i < old.widths.size() && i < now.widths.size();
                 ++i) {
                if (old.measured[i]) {
                    setWidth(now, i, old.widths[i]);
                    now.measured[i] = true;
                    now.measuredChars += segmentChars(now, i);
                    now.measuredWidth += old.widths[i];
                }
            }
            if (now.measuredChars > 0) {
                estimateWidths(now);
            }
            // Only a line that may have been the widest or longest and lost
            // some of it makes the others be looked at again: typing in the
            // widest line only widens it.
            const double oldWidth = prefix(old, old.widths.size());
            if ((oldWidth >= heldWidest_ - 0.5 && prefix(now, now.widths.size()) < oldWidth) ||
                (old.chars >= heldLongest_ && now.chars < old.chars)) {
                heldKnown_ = false;
            }
            noteWidth(now);
        }
        for (auto it = segments_.lower_bound({first, kept});
             it != segments_.end() && it->first.first == first;) {
            held_ -= static_cast<std::size_t>(it->second->text.size());
            it = segments_.erase(it);
        }
        if (moved != 0) {
            for (auto it = lines_.upper_bound(first); it != lines_.end(); ++it) {
                it->second.start = shiftedBytes(it->second.start);
                it->second.end = shiftedBytes(it->second.end);
            }
        }
        return;
    }

    // Old numbering: lines first - 1 .. oldLast may hold other text now.
    const std::size_t from = first > 0 ? first - 1 : 0;
    const std::size_t oldLast =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(last) - delta) + 1;
    auto shifted = [&](std::size_t line) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line) + delta);
    };

    std::map<std::size_t, LineInfo> lines;
    for (auto& [line, value] : lines_) {
        if (line < from) {
            lines.emplace(line, std::move(value));
        } else if (line > oldLast) {
            value.start = shiftedBytes(value.start);
            value.end = shiftedBytes(value.end);
            lines.emplace(shifted(line), std::move(value));
        }
    }
    lines_ = std::move(lines);
    heldKnown_ = false;
    std::map<Key, std::unique_ptr<TextSegment>> segments;
    for (auto& [key, value] : segments_) {
        if (key.first < from) {
            segments.emplace(key, std::move(value));
        } else if (key.first > oldLast) {
            segments.emplace(Key{shifted(key.first), key.second}, std::move(value));
        }
    }
    segments_ = std::move(segments);
    recount();
}

std::size_t TextLayout::lineLength(std::size_t line) {
    return info(line).chars;
}

std::size_t TextLayout::segmentCount(std::size_t line) {
    return info(line).widths.size();
}

std::size_t TextLayout::segmentStart(std::size_t line, std::size_t index) const {
    if (index == 0 || wrapping()) {
        return 0;
    }
    // Rounded down to the start of the character there, so that no segment
    // starts inside a surrogate pair.
    return document_.columnOf(document_.offsetOf(line, index * kSegment));
}

std::size_t TextLayout::segmentOf(std::size_t line, std::size_t column) {
    const std::size_t count = segmentCount(line);
    std::size_t index = std::min(column / kSegment, count - 1);
    if (index > 0 && column < segmentStart(line, index)) {
        --index;
    }
    return index;
}

TextLayout::LineInfo& TextLayout::info(std::size_t line) {
    if (last_ != nullptr && lastLine_ == line) {
        last_->used = ++clock_;
        return *last_;
    }
    auto found = lines_.find(line);
    if (found != lines_.end()) {
        found->second.used = ++clock_;
        lastLine_ = line;
        last_ = &found->second;
        return found->second;
    }
    const std::size_t at = std::min(line, document_.lineCount() - 1);
    std::size_t start = 0;
    // Lines are met in runs, on screen: the one before tells where this one
    // starts without a walk through the document.
    if (auto before = at == line && line > 0 ? lines_.find(line - 1) : lines_.end();
        before != lines_.end()) {
        const std::size_t brk = before->second.end;
        start = brk + (document_.byteAt(brk) == '\r' && document_.byteAt(brk + 1) == '\n' ? 2 : 1);
    } else {
        start = document_.lineStart(at);
    }
    // A short line is found and counted in its own bytes: decoded, it has a
    // unit for each of the document's characters.
    const std::string near = document_.slice(start, start + kNear);
    const std::size_t brk = near.find_first_of("\r\n");
    if (brk != std::string::npos || near.size() < kNear) {
        const std::size_t length = brk != std::string::npos ? brk : near.size();
        if (document_.encoding() == text::Encoding::Windows1252) {
            return add(line, start, start + length, length);
        }
        const std::u16string shown =
            text::decode(document_.encoding(), std::string_view(near).substr(0, length));
        LineInfo& made = add(line, start, start + length, shown.size());
        for (char16_t unit : shown) {
            const QChar::Direction direction = QChar(unit).direction();
            if (direction == QChar::DirL || direction == QChar::DirR || direction == QChar::DirAL) {
                made.rightToLeft = direction != QChar::DirL;
                break;
            }
        }
        return made;
    }
    const std::size_t end = document_.lineEnd(at);
    return add(line, start, end, document_.charOf(end) - document_.charOf(start));
}

TextLayout::LineInfo& TextLayout::add(std::size_t line, std::size_t start, std::size_t end,
                                      std::size_t chars) {
    LineInfo fresh;
    fresh.chars = chars;
    fresh.start = start;
    fresh.end = end;
    const std::size_t count =
        wrapping() ? 1 : std::max<std::size_t>(1, (fresh.chars + kSegment - 1) / kSegment);
    fresh.widths.resize(count);
    fresh.measured.assign(count, false);
    fresh.estimate = averageWidth_;
    estimateWidths(fresh);
    last_ = nullptr;
    if (lines_.size() >= kLinesKept && lines_.find(line) == lines_.end()) {
        dropLeastUsed(lines_, kLinesKept / 2, [](const LineInfo& kept) { return kept.used; });
        heldKnown_ = false;
    }
    fresh.used = ++clock_;
    LineInfo& made = lines_.insert_or_assign(line, std::move(fresh)).first->second;
    noteWidth(made);
    return made;
}

void TextLayout::noteWidth(const LineInfo& line) {
    if (heldKnown_) {
        heldWidest_ = std::max(heldWidest_, prefix(line, line.widths.size()));
        heldLongest_ = std::max(heldLongest_, line.chars);
    }
}

std::size_t TextLayout::segmentChars(const LineInfo& line, std::size_t index) const {
    const std::size_t count = line.widths.size();
    return wrapping() || count == 1 ? line.chars
           : index + 1 < count      ? kSegment
                                    : line.chars - index * kSegment;
}

// Unmeasured segments at the width a character the line's measured ones
// show, and the sums made again: O(segments), so done only when that width
// moved by a tenth or more.
void TextLayout::estimateWidths(LineInfo& line) {
    if (line.measuredChars > 0) {
        const double seen = line.measuredWidth / static_cast<double>(line.measuredChars);
        if (line.sums.size() == line.widths.size() + 1 &&
            std::abs(seen - line.estimate) <= 0.1 * std::max(seen, line.estimate)) {
            return;
        }
        line.estimate = seen;
    }
    const std::size_t count = line.widths.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!line.measured[i]) {
            line.widths[i] =
                static_cast<float>(static_cast<double>(segmentChars(line, i)) * line.estimate);
        }
    }
    // Built in place in O(n): each node adds itself to its parent.
    line.sums.assign(count + 1, 0.0);
    for (std::size_t i = 1; i <= count; ++i) {
        line.sums[i] += line.widths[i - 1];
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= count) {
            line.sums[parent] += line.sums[i];
        }
    }
}

void TextLayout::setWidth(LineInfo& line, std::size_t index, double width) {
    const double delta = width - static_cast<double>(line.widths[index]);
    line.widths[index] = static_cast<float>(width);
    for (std::size_t i = index + 1; i < line.sums.size(); i += i & (~i + 1)) {
        line.sums[i] += delta;
    }
}

double TextLayout::prefix(const LineInfo& line, std::size_t count) {
    double sum = 0;
    for (std::size_t i = std::min(count, line.sums.size() - 1); i > 0; i -= i & (~i + 1)) {
        sum += line.sums[i];
    }
    return std::max(0.0, sum);
}

double TextLayout::phaseOf(std::size_t line, std::size_t index) {
    if (wrapping() || index == 0) {
        return 0;
    }
    return std::fmod(prefix(info(line), index), tabDistance_);
}

double TextLayout::indent(const LineInfo& line) const {
    if (!line.rightToLeft || wrapping()) {
        return 0;
    }
    return std::max(0.0, boxWidth_ - prefix(line, line.widths.size()));
}

void TextLayout::setBoxWidth(double width) {
    boxWidth_ = std::max(0.0, width);
}

void TextLayout::layOut(TextSegment& segment, std::size_t line, std::size_t index, double phase) {
    const LineInfo& known = info(line);
    const std::size_t count = known.widths.size();
    const std::size_t chars = known.chars;
    segment.start = segmentStart(line, index);
    segment.end = index + 1 < count ? segmentStart(line, index + 1) : chars;
    const std::size_t from =
        segment.start == 0 ? known.start : document_.offsetOf(line, segment.start);
    const std::size_t to = segment.end == chars ? known.end : document_.offsetOf(line, segment.end);
    const std::u16string shown = text::decode(document_.encoding(), document_.slice(from, to));
    segment.text =
        QString(reinterpret_cast<const QChar*>(shown.data()), static_cast<qsizetype>(shown.size()));
    // Columns are what the document counts; the shown text must match them.
    segment.text.resize(static_cast<qsizetype>(segment.end - segment.start), QChar(0xFFFD));
    const bool plain = makeShowable(segment.text, segment.leftToRight);
    segment.plain = plain;
    segment.phase = phase;

    QTextOption option;
    // A right-to-left paragraph starts at the row's left, not at the far end
    // of a row made wide enough for any segment; its line is moved right
    // by indent(). A wrapped row is as wide as the box: Qt aligns it.
    if (!wrapping()) {
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    }
    option.setWrapMode(wrapping() ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                  : QTextOption::NoWrap);
    option.setTabStopDistance(tabDistance_);
    if (phase > 0 && segment.text.contains(QLatin1Char('\t'))) {
        // Tab stops fall where they would if the line were laid out whole.
        const QFontMetricsF metrics(font_);
        const double reach =
            static_cast<double>(segment.text.size()) * std::max(metrics.maxWidth(), averageWidth_) +
            static_cast<double>(segment.text.count(QLatin1Char('\t')) + 1) * tabDistance_;
        QList<QTextOption::Tab> tabs;
        for (double stop = tabDistance_ - phase; stop < reach; stop += tabDistance_) {
            tabs.append(QTextOption::Tab(stop, QTextOption::LeftTab));
        }
        option.setTabs(tabs);
    }
    segment.layout.clearLayout();
    segment.layout.setText(segment.text);
    segment.layout.setFont(plain ? font_ : shapedFont_);
    segment.layout.setTextOption(option);
    segment.layout.setCacheEnabled(true);
    segment.layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine row = segment.layout.createLine();
        if (!row.isValid()) {
            break;
        }
        row.setLineWidth(wrapping() ? wrapWidth_ : 1e7);
        // One baseline for every row, whatever fonts the text fell back on.
        row.setPosition(QPointF(0, y + ascent_ - row.ascent()));
        y += lineHeight_;
        if (!wrapping()) {
            break;
        }
    }
    segment.layout.endLayout();
    ++layoutsMade_;
    measure(segment, line, index);
}

void TextLayout::measure(const TextSegment& segment, std::size_t line, std::size_t index) {
    LineInfo& line_ = info(line);
    if (index < line_.widths.size()) {
        const QTextLine row = segment.layout.lineAt(0);
        // A right-to-left paragraph ends at its left.
        const double width = wrapping()
                                 ? segment.layout.maximumWidth()
                                 : std::max(row.cursorToX(static_cast<int>(segment.text.size())),
                                            row.horizontalAdvance());
        const std::size_t chars = segmentChars(line_, index);
        const double before = prefix(line_, line_.widths.size());
        if (line_.measured[index]) {
            line_.measuredChars -= chars;
            line_.measuredWidth -= line_.widths[index];
        }
        setWidth(line_, index, std::max(0.0, width));
        line_.measured[index] = true;
        line_.measuredChars += chars;
        line_.measuredWidth += line_.widths[index];
        if (!wrapping()) {
            estimateWidths(line_);
        }
        if (prefix(line_, line_.widths.size()) < before && before >= heldWidest_ - 0.5) {
            heldKnown_ = false;
        }
        noteWidth(line_);
    }
}

TextSegment& TextLayout::segment(std::size_t line, std::size_t index) {
    auto& slot = segments_[{line, index}];
    if (!slot) {
        slot = std::make_unique<TextSegment>();
        layOut(*slot, line, index, phaseOf(line, index));
        held_ += static_cast<std::size_t>(slot->text.size());
    } else if (!wrapping() && index > 0 && slot->text.contains(QLatin1Char('\t'))) {
        const double phase = phaseOf(line, index);
        if (std::abs(phase - slot->phase) > 0.01) {
            layOut(*slot, line, index, phase);
        }
    }
    if (LineInfo& line_ = info(line); index < line_.measured.size() && !line_.measured[index]) {
        measure(*slot, line, index);  // its line was dropped and seen again
    }
    slot->used = ++clock_;
    TextSegment* made = slot.get();
    keepBound(made);
    return *made;
}

void TextLayout::setRowsShown(int rows) {
    rowsShown_ = static_cast<std::size_t>(std::max(0, rows));
}

std::size_t TextLayout::charsBound() const {
    return std::max(kCharsKept, rowsShown_ * 2 * kSegment);
}

void TextLayout::keepBound(const TextSegment* keep) {
    const std::size_t bound = charsBound();
    if (held_ <= bound && segments_.size() <= kSegmentsKept) {
        return;
    }
    // Down to three quarters at once, so that the sort is paid for seldom.
    std::vector<std::pair<std::uint64_t, Key>> stamps;
    stamps.reserve(segments_.size());
    for (const auto& [key, seg] : segments_) {
        if (seg.get() != keep) {
            stamps.emplace_back(seg->used, key);
        }
    }
    std::sort(stamps.begin(), stamps.end());
    for (const auto& [stamp, key] : stamps) {
        if (held_ <= bound * 3 / 4 && segments_.size() <= kSegmentsKept * 3 / 4) {
            break;
        }
        auto found = segments_.find(key);
        held_ -= static_cast<std::size_t>(found->second->text.size());
        segments_.erase(found);
    }
}

double TextLayout::segmentX(std::size_t line, std::size_t index) {
    const LineInfo& line_ = info(line);
    return indent(line_) + prefix(line_, index);
}

std::size_t TextLayout::segmentAtX(std::size_t line, double x) {
    const LineInfo& line_ = info(line);
    x -= indent(line_);
    const std::size_t count = line_.widths.size();
    // The longest run of segments that ends at or before x.
    std::size_t index = 0;
    double reached = 0;
    std::size_t step = 1;
    while (step * 2 <= count) {
        step *= 2;
    }
    for (; step > 0; step /= 2) {
        if (index + step <= count && reached + line_.sums[index + step] <= x) {
            index += step;
            reached += line_.sums[index];
        }
    }
    return std::min(index, count - 1);
}

double TextLayout::segmentWidth(std::size_t line, std::size_t index) {
    const LineInfo& line_ = info(line);
    return index < line_.widths.size() ? line_.widths[index] : 0;
}

double TextLayout::lineWidth(std::size_t line) {
    return segmentX(line, segmentCount(line));
}

double TextLayout::widestLine() {
    if (!heldKnown_) {
        heldWidest_ = 0;
        heldLongest_ = 0;
        for (const auto& [line, value] : lines_) {
            heldWidest_ = std::max(heldWidest_, prefix(value, value.widths.size()));
            heldLongest_ = std::max(heldLongest_, value.chars);
        }
        heldKnown_ = true;
    }
    const std::size_t longest = document_.longestLine();
    return heldLongest_ >= longest
               ? heldWidest_
               : std::max(heldWidest_, static_cast<double>(longest) * averageWidth_);
}

int TextLayout::rowCount(std::size_t line) {
    if (!wrapping()) {
        return 1;
    }
    return std::max(1, segment(line, 0).layout.lineCount());
}

int TextLayout::rowOf(std::size_t line, std::size_t column) {
    if (!wrapping()) {
        return 0;
    }
    const QTextLine row = segment(line, 0).layout.lineForTextPosition(static_cast<int>(column));
    return row.isValid() ? row.lineNumber() : 0;
}

double TextLayout::xOf(std::size_t line, std::size_t column) {
    if (wrapping()) {
        QTextLayout& layout = segment(line, 0).layout;
        QTextLine row = layout.lineForTextPosition(static_cast<int>(column));
        if (!row.isValid()) {
            row = layout.lineAt(layout.lineCount() - 1);
        }
        return row.isValid() ? row.cursorToX(static_cast<int>(column)) : 0;
    }
    const std::size_t index = segmentOf(line, column);
    TextSegment& seg = segment(line, index);
    const double local = seg.layout.lineAt(0).cursorToX(static_cast<int>(column - seg.start));
    return segmentX(line, index) + local;
}

std::size_t TextLayout::columnAt(std::size_t line, int row, double x) {
    if (wrapping()) {
        QTextLayout& layout = segment(line, 0).layout;
        const QTextLine found =
            layout.lineAt(std::clamp(row, 0, std::max(0, layout.lineCount() - 1)));
        return found.isValid() ? static_cast<std::size_t>(found.xToCursor(x)) : 0;
    }
    const std::size_t count = segmentCount(line);
    std::size_t index = segmentAtX(line, x);
    // Laying a segment out measures it, which moves what follows; after as
    // many characters as a row can show, the nearest column found is it.
    for (std::size_t reach = 0;; reach += kSegment) {
        TextSegment& seg = segment(line, index);
        const double start = segmentX(line, index);
        const bool further = reach < kRowReach;
        if (further && index + 1 < count && x >= start + segmentWidth(line, index)) {
            ++index;
            continue;
        }
        if (further && index > 0 && x < start) {
            --index;
            continue;
        }
        return seg.start + static_cast<std::size_t>(seg.layout.lineAt(0).xToCursor(x - start));
    }
}

std::size_t TextLayout::rowStart(std::size_t line, int row) {
    if (!wrapping()) {
        return 0;
    }
    const QTextLine found = segment(line, 0).layout.lineAt(row);
    return found.isValid() ? static_cast<std::size_t>(found.textStart()) : 0;
}

std::size_t TextLayout::rowEnd(std::size_t line, int row) {
    if (!wrapping()) {
        return lineLength(line);
    }
    QTextLayout& layout = segment(line, 0).layout;
    const QTextLine found = layout.lineAt(row);
    if (!found.isValid()) {
        return lineLength(line);
    }
    const auto end = static_cast<std::size_t>(found.textStart() + found.textLength());
    // Before the space a wrapped row ends in, so that the caret stays on the row.
    return row + 1 < layout.lineCount() && found.textLength() > 0 ? end - 1 : end;
}

std::size_t TextLayout::nextColumn(std::size_t line, std::size_t column) {
    TextSegment& seg = segment(line, segmentOf(line, column));
    const std::size_t local = column - seg.start;
    if (local >= static_cast<std::size_t>(seg.text.size())) {
        return column;
    }
    return seg.start +
           static_cast<std::size_t>(seg.layout.nextCursorPosition(static_cast<int>(local)));
}

std::size_t TextLayout::previousColumn(std::size_t line, std::size_t column) {
    if (column == 0) {
        return 0;
    }
    TextSegment& seg = segment(line, segmentOf(line, column - 1));
    return seg.start + static_cast<std::size_t>(
                           seg.layout.previousCursorPosition(static_cast<int>(column - seg.start)));
}

QChar TextLayout::charAt(std::size_t line, std::size_t column) {
    TextSegment& seg = segment(line, segmentOf(line, column));
    const std::size_t local = column - seg.start;
    return local < static_cast<std::size_t>(seg.text.size())
               ? seg.text[static_cast<qsizetype>(local)]
               : QChar();
}

std::size_t TextLayout::charsHeld() const {
    std::size_t chars = 0;
    for (const auto& entry : segments_) {
        chars += static_cast<std::size_t>(entry.second->text.size());
    }
    return chars;
}

void TextLayout::trim() {
    keepBound(nullptr);
    if (lines_.size() > kLinesKept) {
        last_ = nullptr;
        dropLeastUsed(lines_, kLinesKept / 2, [](const LineInfo& line) { return line.used; });
        heldKnown_ = false;
    }
}

}  // namespace toolkit
