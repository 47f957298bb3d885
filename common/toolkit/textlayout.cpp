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
    lines_.clear();
    last_ = nullptr;
    segments_.clear();
    widths_.clear();
    lengths_.clear();
    layoutsMade_ = 0;
    held_ = 0;
    segmentsHeld_ = 0;
}

void TextLayout::dropped(Segments& segments) {
    for (const auto& entry : segments) {
        held_ -= static_cast<std::size_t>(entry.second->text.size());
    }
    segmentsHeld_ -= segments.size();
    segments.clear();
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
    // Every start held is stale now; those before the change are asked for
    // again only when next needed.
    ++changes_;
    last_ = nullptr;
    const std::size_t lineCount = document_.lineCount();
    const auto delta =
        static_cast<std::ptrdiff_t>(lineCount) - static_cast<std::ptrdiff_t>(oldLineCount);
    const std::size_t first = edited.first;
    const std::size_t last = edited.last;
    const auto moved =
        static_cast<std::ptrdiff_t>(change.inserted) - static_cast<std::ptrdiff_t>(change.removed);

    if (delta == 0 && first == last) {
        // An edit inside one line: what lies before the edited segment keeps
        // its text, its layout and its width (a wrapped line is one segment,
        // laid out again). Every other line keeps its length, so this one
        // gained what the document did, and it starts where it did.
        const std::size_t kept = wrapping() ? 0 : edited.column / kSegment;
        if (LineInfo* found = lines_.find(first)) {
            // Made again in the same node: no walk of the map.
            forget(*found);
            LineInfo old = std::move(*found);
            *found = LineInfo();
            const auto chars = static_cast<std::ptrdiff_t>(old.chars) + edited.grown;
            auto bytes = static_cast<std::ptrdiff_t>(old.bytes) + moved;
            const bool startKnown = old.startSeen + 1 == changes_ && change.offset >= old.start;
            const std::size_t start = startKnown ? old.start : document_.lineStart(first);
            // An edit that reaches the line's break may take the CR of a CR
            // LF, or end in a CR that the LF after it joins; one that starts
            // inside the break before may move the line: the break is looked
            // for then.
            const std::size_t oldEnd = start + old.bytes;
            if (!startKnown || change.offset + change.removed > oldEnd ||
                (change.inserted > 0 && change.offset + change.removed == oldEnd &&
                 document_.byteAt(change.offset + change.inserted - 1) == '\r')) {
                bytes = static_cast<std::ptrdiff_t>(document_.lineEnd(first) - start);
            }
            // A short line is read again: its first letters may have changed
            // its direction.
            const bool longLine = bytes >= static_cast<std::ptrdiff_t>(kNear) && !old.rightToLeft;
            LineInfo& now = grownKnown && chars >= 0 && longLine
                                ? add(first, start, static_cast<std::size_t>(bytes),
                                      static_cast<std::size_t>(chars))
                                : read(first, start);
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
            noteWidth(now);
        }
        if (Segments* segments = segments_.find(first)) {
            for (auto it = segments->lower_bound(kept); it != segments->end();) {
                held_ -= static_cast<std::size_t>(it->second->text.size());
                --segmentsHeld_;
                it = segments->erase(it);
            }
            if (segments->empty()) {
                segments_.erase(first);
            }
        }
        return;
    }

    // Old numbering: lines first - 1 .. oldLast may hold other text now;
    // those after it move by the lines that came or went.
    const std::size_t from = first > 0 ? first - 1 : 0;
    const std::size_t oldLast =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(last) - delta) + 1;
    lines_.eraseRange(from, oldLast + 1, [this](LineInfo& line) { forget(line); });
    lines_.shift(oldLast + 1, delta);
    segments_.eraseRange(from, oldLast + 1, [this](Segments& segments) { dropped(segments); });
    segments_.shift(oldLast + 1, delta);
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
    // The line asked for last is asked for again and again, a few times for
    // each segment; the map is a walk of some 20 nodes at its fullest.
    if (last_ != nullptr && lastLine_ == line) {
        last_->used = ++clock_;
        return *last_;
    }
    if (LineInfo* found = lines_.find(line)) {
        found->used = ++clock_;
        last_ = found;
        lastLine_ = line;
        return *found;
    }
    const std::size_t at = std::min(line, document_.lineCount() - 1);
    std::size_t start = 0;
    // Lines are met in runs, on screen: the one before tells where this one
    // starts without a walk through the document, while nothing changed.
    if (LineInfo* before = at == line && line > 0 ? lines_.find(line - 1) : nullptr;
        before != nullptr && before->startSeen == changes_) {
        const std::size_t brk = before->start + before->bytes;
        start = brk + (document_.byteAt(brk) == '\r' && document_.byteAt(brk + 1) == '\n' ? 2 : 1);
    } else {
        start = document_.lineStart(at);
    }
    return read(line, start);
}

TextLayout::LineInfo& TextLayout::read(std::size_t line, std::size_t start) {
    // A short line is found and counted in its own bytes: decoded, it has a
    // unit for each of the document's characters.
    const std::string near = document_.slice(start, start + kNear);
    const std::size_t brk = near.find_first_of("\r\n");
    if (brk != std::string::npos || near.size() < kNear) {
        const std::size_t length = brk != std::string::npos ? brk : near.size();
        if (document_.encoding() == text::Encoding::Windows1252) {
            return add(line, start, length, length);
        }
        const std::u16string shown =
            text::decode(document_.encoding(), std::string_view(near).substr(0, length));
        LineInfo& made = add(line, start, length, shown.size());
        for (char16_t unit : shown) {
            const QChar::Direction direction = QChar(unit).direction();
            if (direction == QChar::DirL || direction == QChar::DirR || direction == QChar::DirAL) {
                made.rightToLeft = direction != QChar::DirL;
                break;
            }
        }
        return made;
    }
    const std::size_t end = document_.lineEnd(std::min(line, document_.lineCount() - 1));
    return add(line, start, end - start, document_.charOf(end) - document_.charOf(start));
}

TextLayout::LineInfo& TextLayout::add(std::size_t line, std::size_t start, std::size_t bytes,
                                      std::size_t chars) {
    LineInfo fresh;
    fresh.chars = chars;
    fresh.bytes = bytes;
    fresh.start = start;
    fresh.startSeen = changes_;
    const std::size_t count =
        wrapping() ? 1 : std::max<std::size_t>(1, (fresh.chars + kSegment - 1) / kSegment);
    fresh.widths.resize(count);
    fresh.measured.assign(count, false);
    fresh.estimate = averageWidth_;
    estimateWidths(fresh);
    if (lines_.size() >= kLinesKept && lines_.find(line) == nullptr) {
        dropLines();
    }
    fresh.used = ++clock_;
    LineInfo& made = *lines_.emplace(line).first;
    forget(made);
    made = std::move(fresh);
    noteWidth(made);
    last_ = &made;
    lastLine_ = line;
    return made;
}

std::size_t TextLayout::startOf(std::size_t line, LineInfo& known) {
    if (known.startSeen != changes_) {
        known.start = document_.lineStart(line);
        known.startSeen = changes_;
    }
    return known.start;
}

// Keeps half of the lines, those used last.
void TextLayout::dropLines() {
    const std::size_t keep = kLinesKept / 2;
    if (lines_.size() <= keep) {
        return;
    }
    std::vector<std::uint64_t> stamps;
    stamps.reserve(lines_.size());
    lines_.forEach([&](std::size_t, const LineInfo& line) { stamps.push_back(line.used); });
    std::nth_element(stamps.begin(), stamps.end() - static_cast<std::ptrdiff_t>(keep),
                     stamps.end());
    const std::uint64_t cut = *(stamps.end() - static_cast<std::ptrdiff_t>(keep));
    last_ = nullptr;
    lines_.eraseIf([&](std::size_t, LineInfo& line) {
        if (line.used >= cut) {
            return false;
        }
        forget(line);
        return true;
    });
}

void TextLayout::noteWidth(LineInfo& line) {
    const double width = prefix(line, line.widths.size());
    if (line.noted) {
        if (*line.widthAt == width && *line.charsAt == line.chars) {
            return;
        }
        forget(line);
    }
    line.widthAt = widths_.insert(width);
    line.charsAt = lengths_.insert(line.chars);
    line.noted = true;
}

void TextLayout::forget(LineInfo& line) {
    if (line.noted) {
        widths_.erase(line.widthAt);
        lengths_.erase(line.charsAt);
        line.noted = false;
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
    LineInfo& known = info(line);
    const std::size_t count = known.widths.size();
    const std::size_t chars = known.chars;
    segment.start = segmentStart(line, index);
    segment.end = index + 1 < count ? segmentStart(line, index + 1) : chars;
    const std::size_t from =
        segment.start == 0 ? startOf(line, known) : document_.offsetOf(line, segment.start);
    const std::size_t to = segment.end == chars ? startOf(line, known) + known.bytes
                                                : document_.offsetOf(line, segment.end);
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
        noteWidth(line_);
    }
}

TextSegment& TextLayout::segment(std::size_t line, std::size_t index) {
    auto& slot = (*segments_.emplace(line).first)[index];
    if (!slot) {
        slot = std::make_unique<TextSegment>();
        layOut(*slot, line, index, phaseOf(line, index));
        held_ += static_cast<std::size_t>(slot->text.size());
        ++segmentsHeld_;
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
    if (held_ <= bound && segmentsHeld_ <= kSegmentsKept) {
        return;
    }
    // Down to three quarters at once, so that the sort is paid for seldom.
    struct Stamp {
        std::uint64_t used;
        std::size_t line;
        std::size_t index;
        bool operator<(const Stamp& other) const { return used < other.used; }
    };
    std::vector<Stamp> stamps;
    stamps.reserve(segmentsHeld_);
    segments_.forEach([&](std::size_t line, const Segments& segments) {
        for (const auto& [index, seg] : segments) {
            if (seg.get() != keep) {
                stamps.push_back({seg->used, line, index});
            }
        }
    });
    std::sort(stamps.begin(), stamps.end());
    for (const Stamp& stamp : stamps) {
        if (held_ <= bound * 3 / 4 && segmentsHeld_ <= kSegmentsKept * 3 / 4) {
            break;
        }
        Segments& segments = *segments_.find(stamp.line);
        auto found = segments.find(stamp.index);
        held_ -= static_cast<std::size_t>(found->second->text.size());
        --segmentsHeld_;
        segments.erase(found);
        if (segments.empty()) {
            segments_.erase(stamp.line);
        }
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
    const double widest = widths_.empty() ? 0 : *widths_.rbegin();
    const std::size_t longestHeld = lengths_.empty() ? 0 : *lengths_.rbegin();
    const std::size_t longest = document_.longestLine();
    return longestHeld >= longest ? widest
                                  : std::max(widest, static_cast<double>(longest) * averageWidth_);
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
    segments_.forEach([&](std::size_t, const Segments& segments) {
        for (const auto& entry : segments) {
            chars += static_cast<std::size_t>(entry.second->text.size());
        }
    });
    return chars;
}

void TextLayout::trim() {
    keepBound(nullptr);
    if (lines_.size() > kLinesKept) {
        dropLines();
    }
}

}  // namespace toolkit
