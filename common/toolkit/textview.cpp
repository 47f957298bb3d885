/*
 * Shows and edits a text document in a scroll area, with the caret and the anchor held as
 * character positions. Keys, mouse, drops and input methods end in a caret move or in a
 * replacement of bytes in the document. The document's listener then brings the layout, row
 * counts, scroll bars and screen readers up to date before the edit goes on to set the caret.
 * Look-ups from positions to bytes and lines go through a few remembered places, which hold for
 * one version of the text. Wrapped lines count as one row until measured, and the scroll bar is
 * corrected as they are. Drawing is left to the renderer, which gets a description of the frame.
 */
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
#include <cassert>
#include <climits>
#include <cmath>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

#include "text/stretch.h"
#include "toolkit/textcodec.h"
#include "toolkit/textrenderer.h"
#include "toolkit/textview_accessible.h"

namespace toolkit {

namespace {

// Pixels left free around the text. Hit tests, row rectangles and scroll ranges all reckon with
// it, so they have to use the same value.
constexpr int kMargin = 4;
// The longest change a screen reader is told, in characters, either way.
constexpr std::size_t kAnnounceReach = std::size_t{1} << 24;
// A caret left alone stops blinking, so that an idle window costs nothing.
constexpr qint64 kBlinkForMs = 10000;
// Wrapped lines measured at once after a change, in characters: half of what
// the layout keeps.
constexpr std::size_t kMeasuredChars = 64 * 1024;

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
    // Matched through the platform's own bindings, so the same list serves wherever the keys
    // differ.
    for (auto key : keys) {
        if (keyMatches(*event, key)) {
            return true;
        }
    }
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+Y and Ctrl+Shift+Z both redo, whichever of them the platform binds. keyPressEvent()
    // tests the same pair; a key handled there but not claimed here could go to a shortcut of the
    // window instead.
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

}  // namespace

// ---- the view

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent), layout_(document_) {
    // A static initializer runs once in the process, so further views do not install the factory
    // again.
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
    // Tells Qt that a paint covers its whole area, so nothing is erased beforehand. The renderer
    // has to fill the clip with the base colour for this to hold.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    layout_.setFont(font());
    sinceInput_.start();
    listener_ =
        document_.addListener([this](const text::Change& change) { documentChanged(change); });
    updateScrollBars();
}

TextView::~TextView() {
    // The listener captures this view, so it has to go while both the view and its document still
    // exist.
    document_.removeListener(listener_);
}

// While newText_ is set, documentChanged() does not take the change for a conversion. Another text
// with as many characters in another encoding would look just like one, and the caret would be
// left where it was.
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

// Raises the version once more, so that no place remembered during the change is used again. The
// layout is cleared before the rows are counted, so that the counts come from the new text.
void TextView::textReplaced() {
    ++version_;
    caret_ = anchor_ = 0;
    editing_.forgetGoal();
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

// Runs inside the document's own edit, so a caller finds everything here up to date when the edit
// returns. The order counts: line and character counts first, then the positions, the places and
// the layout, then row counts and scroll bars, which ask the layout. Screen readers and the
// changed signal come last, when the view is consistent.
void TextView::documentChanged(const text::Change& change) {
    const std::uint64_t was = version_++;
    const std::size_t oldLines = lineCount_;
    lineCount_ = document_.lineCount();
    const std::size_t chars = document_.charCount();
    const std::size_t at = change.character;
    const std::size_t inserted = change.charsInserted;
    const std::size_t removed = change.charsRemoved;
    const long grown = static_cast<long>(inserted) - static_cast<long>(removed);
    chars_ = chars;
    // For 5 characters replaced by 2 at position 10: 20 becomes 17, 13 was inside what went and
    // becomes 12, and 8 stays. With nothing removed, a position right at the insertion moves
    // behind the new text.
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
    // Kept for replaced(), which can then return the end of its change without asking the
    // document.
    lastChange_ = change;
    changeEnd_ = at + inserted;

    TextLayout::Edited edited;
    edited.first = change.line;
    edited.last = change.line + change.breaksInserted;
    edited.grown = grown;
    const std::size_t first = edited.first;
    // Within one line, that line starts where it did, and the places before
    // the change stay as they were; the caret's place is known then too.
    const bool inLine = oldLines == lineCount_ && edited.first == edited.last;
    std::size_t lineStart = 0;
    std::size_t lineOffset = kUnknown;
    bool lineStartKnown = false;
    // What is known of the changed line's start is read before its places are dropped. Places in
    // the lines before carry over to the new version; the others get 0, which version_ cannot be
    // after a change. std::min prefers a known offset, as kUnknown has to be greater than any real
    // one.
    for (Place& place : places_) {
        if (place.version == was && place.line == first) {
            lineStart = place.lineStart;
            lineOffset = std::min(lineOffset, place.lineOffset);
            lineStartKnown = true;
        }
        place.version = place.version == was && place.line < first ? version_ : 0;
    }
    if (inLine) {
        // Looked up after the change, which is right within one line: its start did not move.
        if (!lineStartKnown) {
            lineOffset = document_.lineStart(first);
            lineStart = document_.charOf(lineOffset);
        }
        edited.column = at - lineStart;
    }
    // The layout has to hear of the change before anything below asks it for a line's length or
    // rows, or it would answer for the old text.
    layout_.changed(change, oldLines, edited);
    if (inLine) {
        const std::size_t length = layout_.lineLength(first);
        // Where the change ends is known in bytes, if a character starts there.
        const auto offsetAfter = [&]() {
            const std::size_t after = change.offset + change.inserted;
            if (after >= document_.size()) {
                return document_.size();
            }
            // Two bytes, the one before the end of the change and the one at it. With after at 0
            // the slice holds one byte, and '\0' stands in for the one before.
            const std::string around = document_.slice(after > 0 ? after - 1 : 0, after + 1);
            return startsCharacter(after > 0 ? around.front() : '\0', around.back()) ? after
                                                                                     : kUnknown;
        };
        // Where the caret and the anchor are is worked out from the line's start, so the look-ups
        // that follow a typed letter find their places held.
        for (const std::size_t position : {caret_, anchor_}) {
            if (position >= lineStart && position <= lineStart + length) {
                keepPlace({position, first, position - lineStart, lineStart, version_, lineOffset,
                           position == at + inserted ? offsetAfter() : kUnknown});
            }
        }
    }
    // Taken before the counts are replaced; compared further down to see whether the line still
    // fills the same rows.
    const int rowsWere = wrap_ ? rows_.rowsOf(first) : 1;
    if (wrap_) {
        // Only the lines the change replaced are counted again.
        const auto lines = static_cast<long>(edited.last - first + 1);
        // How many lines the new ones stand for. A break typed into a line gives 2 lines now and a
        // document longer by 1, so 1 line was there before. If that comes out negative, or the
        // counts were for another number of lines, everything is counted afresh.
        const long before = lines - (static_cast<long>(lineCount_) - static_cast<long>(oldLines));
        if (before < 0 || rows_.lines() != oldLines) {
            rebuildRowCounts();
        } else {
            rows_.replace(first, static_cast<std::size_t>(before), static_cast<std::size_t>(lines));
            measureRows(first, static_cast<std::size_t>(lines));
        }
    }
    editing_.forgetGoal();
    updateScrollBars();
    // Only the rows that changed, but for lines that came or went.
    const long top = rowIndexOf(first, 0);
    // The row is asked for after updateScrollBars(), which may move the view. A line that keeps
    // its number of rows repaints alone; unwrapped, lines replaced by as many repaint from first
    // to last, and a changed line count repaints everything below. A change that starts above the
    // screen, or anything else, repaints the whole view.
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
    // Lets go of the copy made for screen readers at once, rather than at the next request for it.
    wholeText_ = QString();
    // Set only now, since the test for a conversion above compares the new encoding with this one.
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
    // Asked even if nothing is told afterwards: it marks the text kept for an undo as used, so
    // that a later change of the same step does not read it with offsets that no longer hold.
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

// Serves two kinds of removal. For an edit of the view's own the text was read beforehand and
// counts only if offset and length match this change. For an undo or a redo a snapshot was kept,
// and the bytes are cut from it. An empty result makes announce() send spaces.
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
    for (std::string_view piece : removal_->before->pieces(from, to)) {
        bytes.append(piece);
    }
    // Decoded in the encoding kept with the snapshot: an undo can take back a conversion, and the
    // document then has another one already.
    return shownFrom(text::decode(removal_->encoding, bytes));
}

// Made on request and held for one version of the text. A null string means not made yet, so an
// empty text is stored as an empty but non-null string; otherwise it would be made again at each
// call.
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

const TextView::Place* TextView::heldPlace(std::size_t position) const {
    for (const Place& place : places_) {
        if (place.version == version_ && place.position == position) {
            return &place;
        }
    }
    return nullptr;
}

// A position has one place at most in a version: if one is held it stays, even when the new one
// knows more.
void TextView::keepPlace(const Place& place) const {
    if (heldPlace(place.position) != nullptr) {
        return;
    }
    // In turn, but sparing the caret's and the anchor's while another will do.
    int slot = nextPlace_;
    // A place of an older version is free to take. Should the search find nothing to spare, the
    // slot whose turn it is gets overwritten.
    for (int i = 0; i < kPlaces; ++i) {
        const int at = (nextPlace_ + i) % kPlaces;
        const Place& held = places_[at];
        if (held.version != version_ || (held.position != caret_ && held.position != anchor_)) {
            slot = at;
            break;
        }
    }
    places_[slot] = place;
    nextPlace_ = (slot + 1) % kPlaces;
}

// The byte offset is filled in when first asked for, so a place can be remembered without the cost
// of that look-up. Without a place the document is asked and nothing is kept.
std::size_t TextView::offsetOfPosition(std::size_t position) const {
    for (Place& place : places_) {
        if (place.version == version_ && place.position == position) {
            if (place.offset == kUnknown) {
                place.offset = document_.offsetOfChar(position);
            }
            return place.offset;
        }
    }
    return document_.offsetOfChar(position);
}

// Finds line, column and offsets of a position and remembers them. The reference points into the
// small table, so it holds only until another place is kept; read what is needed at once.
const TextView::Place& TextView::placeOf(std::size_t position) const {
    if (const Place* held = heldPlace(position)) {
        return *held;
    }
    Place place{position, 0, 0, 0, version_, 0, 0};
    if (position >= chars_ && lineCount_ > 0) {
        // The end, as Ctrl+End asks: where the last line starts is its
        // length back, which spares the walk down the document.
        place.line = lineCount_ - 1;
        place.column = layout_.lineLength(place.line);
        // With 1000 characters and a last line of 12, that line starts at 988. Its byte offset is
        // not known from this and is left for lineOffset() to find.
        place.lineStart = chars_ - std::min(chars_, place.column);
        place.lineOffset = kUnknown;
        place.offset = document_.size();
    } else if (position > 0) {
        place.offset = document_.offsetOfChar(position);
        place.line = document_.lineOf(place.offset);
        place.lineOffset = document_.lineStart(place.line);
        place.lineStart = document_.charOf(place.lineOffset);
        place.column = std::min(position - std::min(position, place.lineStart),
                                layout_.lineLength(place.line));
    }
    keepPlace(place);
    return *heldPlace(position);
}

// Asks the document nothing. kUnknown comes back both when no place is held and when the place's
// offset was not needed so far.
std::size_t TextView::knownOffset(std::size_t position) const {
    const Place* held = heldPlace(position);
    return held != nullptr ? held->offset : kUnknown;
}

bool TextView::startsCharacter(char before, char byte) const {
    // A break's LF after its CR, and a UTF-8 continuation byte, count as
    // part of the character before them.
    if (byte == '\n' && before == '\r') {
        return false;
    }
    // In UTF-8, 0xA9, the second byte of an accented e, gives 0x80 under the mask and continues a
    // character; the letter a, 0x61, gives 0x40 and starts one. In other encodings any byte but
    // that LF counts as a start.
    return document_.encoding() != text::Encoding::Utf8 ||
           (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::size_t TextView::lineOfPosition(std::size_t position) const {
    return placeOf(position).line;
}

std::size_t TextView::columnOfPosition(std::size_t position) const {
    return placeOf(position).column;
}

// The reverse of placeOf(). A column beyond the line's end gives the line's end. The line's start
// comes from a place held in the same line if there is one, and from the document otherwise.
std::size_t TextView::positionOf(std::size_t line, std::size_t column) const {
    std::size_t lineStart = 0;
    std::size_t offset = line == 0 ? 0 : kUnknown;
    bool known = line == 0;
    for (const Place& place : places_) {
        if (place.version == version_ && place.line == line) {
            lineStart = place.lineStart;
            offset = std::min(offset, place.lineOffset);
            known = true;
        }
    }
    if (!known) {
        offset = document_.lineStart(line);
        lineStart = document_.charOf(offset);
    }
    const std::size_t at = std::min(column, layout_.lineLength(line));
    // Kept: the position made here is most often where the caret goes next,
    // and asked for at once.
    if (line < lineCount_) {
        // At column 0 the position's own offset is the line's, so it is known too. Further in it
        // stays unknown until someone asks for it.
        keepPlace(
            {lineStart + at, line, at, lineStart, version_, offset, at == 0 ? offset : kUnknown});
    }
    return lineStart + at;
}

std::size_t TextView::lineOffset(std::size_t line) const {
    if (line == 0) {
        return 0;
    }
    std::size_t offset = kUnknown;
    for (const Place& place : places_) {
        if (place.version == version_ && place.line == line) {
            offset = std::min(offset, place.lineOffset);
        }
    }
    if (offset == kUnknown) {
        offset = document_.lineStart(line);
        // What was looked up is written to the places of this line, so that the next request finds
        // it there.
        for (Place& place : places_) {
            if (place.version == version_ && place.line == line) {
                place.lineOffset = offset;
            }
        }
    }
    return offset;
}

// Follows the order the other caret moves use: the old ends are read, the new ones set, the view
// scrolled, and only then selectionMoved() called, which works out rows as they are on screen
// after the scroll. Breaking the undo run makes later typing a step of its own.
void TextView::setSelection(std::size_t anchor, std::size_t caret) {
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    anchor_ = std::min(anchor, chars_);
    caret_ = std::min(caret, chars_);
    editing_.forgetGoal();
    document_.breakUndoRun();
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
}

// The bytes as the document holds them, not decoded, so that a move puts back exactly what it
// took.
std::string TextView::selectedBytes() const {
    return document_.slice(document_.offsetOfChar(selectionStart()),
                           document_.offsetOfChar(selectionEnd()));
}

QString TextView::selectedText() const {
    return textBetween(selectionStart(), selectionEnd());
}

QString TextView::textBetween(std::size_t from, std::size_t to) const {
    return editing_.textBetween(from, std::min(to, chars_));
}

// ---- edits

std::string TextView::encodeShown(const QString& shown, bool* fits) const {
    // Each break, be it CR, LF or the pair, becomes CR LF, and the text between breaks is encoded
    // piece by piece. A, LF, B, CR LF, C gives A, CR LF, B, CR LF, C. One piece that does not fit
    // is enough to make fits false.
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

// Turns down text that the encoding cannot hold. applyEdit() asks this before it looks up any
// offset and uses the edit afterwards, so what is altered in it here takes effect.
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

// False means that the view is disabled or the edit was turned down; an edit that changes nothing
// counts as done. An end before the start is taken as an empty range, which inserts at the start.
bool TextView::applyEdit(Edit edit) {
    if (!isEnabled() || !beforeEdit(edit)) {
        return false;
    }
    // Positions are characters, which a change of encoding keeps.
    const std::size_t from = offsetOfPosition(std::min(edit.start, chars_));
    const std::size_t to =
        edit.end <= edit.start ? from : offsetOfPosition(std::min(edit.end, chars_));
    if (from == to && edit.bytes.empty()) {
        return true;
    }
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    // The listener has moved the caret and the anchor by now. Both are then set to the end of what
    // was put in, so no selection is left.
    caret_ = anchor_ = replaced(from, to - from, edit.bytes, edit.kind);
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
    return true;
}

// Puts bytes in as they are, with no encoding step and without asking beforeEdit(). They have to
// be in the document's encoding already.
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
    std::size_t begin = knownOffset(from);
    std::size_t end = knownOffset(to);
    // A character of one byte next to a place known (Backspace or Delete
    // over a letter, as a rule) needs no look-up of its other end.
    auto oneByte = [](char byte) {
        return static_cast<unsigned char>(byte) < 0x80 && byte != '\r' && byte != '\n';
    };
    // Backspace over a plain letter with the caret at byte 500: byte 499 is below 0x80 and no part
    // of a break, so the character starts there. A higher byte may belong to a longer character
    // and a CR or LF to a two-byte break, so those are looked up.
    if (to - from == 1 && begin == kUnknown && end != kUnknown && end > 0 &&
        oneByte(document_.byteAt(end - 1))) {
        begin = end - 1;
    } else if (to - from == 1 && end == kUnknown && begin != kUnknown) {
        // The same forwards, as for Delete. One byte is a whole character only if the byte after
        // it starts another, or the text ends there.
        const std::string next = document_.slice(begin, begin + 2);
        if (!next.empty() && oneByte(next[0]) &&
            (next.size() == 1 || startsCharacter(next[0], next[1]))) {
            end = begin + 1;
        }
    }
    begin = begin != kUnknown ? begin : document_.offsetOfChar(from);
    end = end != kUnknown ? end : document_.offsetOfChar(to);
    // Debug builds compare the shortcut with the full look-up.
    assert(begin == document_.offsetOfChar(from) && end == document_.offsetOfChar(to));
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    caret_ = anchor_ = replaced(begin, end - begin, {}, kind);
    ensureCaretVisible();
    selectionMoved(oldStart, oldEnd);
}

// The one way the view's own edits reach the document. Returns the position behind what was put
// in.
std::size_t TextView::replaced(std::size_t offset, std::size_t removed, std::string_view bytes,
                               text::EditKind kind) {
    const std::uint64_t was = version_;
    // Without a screen reader the text about to go is not read at all, and beyond the reach it is
    // not kept either, as announce() would tell nothing of it.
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
    // The listener runs within this call: documentChanged() reads the removal kept above and
    // records the change and its end. So the removal can be dropped only afterwards, and the
    // version tells whether this was the one change made.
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

// Puts the caret behind the last change the step made: for 3 bytes put in at offset 40, the
// character at byte 43. The listener has already moved the old ends along with the changes. An
// empty list means there was nothing to take back, and the caret stays.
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
        // Has to come before the document changes, as announce() cuts what went from the text as
        // it was. The snapshot is let go right after, so that it does not hold on to old text.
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
    // The caret goes to the end, so the view scrolls there.
    setSelection(0, chars_);
    copyToPrimary();
}

// ---- clipboard

TextView::Flavours TextView::flavours() const {
    // The encoding is captured by value. Whoever pastes may ask for the data long after the copy,
    // when the document has been converted, while the bytes copied are still in the encoding of
    // that moment.
    return {{QStringLiteral("text/plain")},
            [encoding = document_.encoding()](const QString& format, QMetaType type,
                                              const std::vector<std::string_view>& bytes) {
                return TextCodec::flavour(format, type, bytes, encoding);
            }};
}

// Holds a snapshot and a range of bytes, so later edits do not alter what was copied. The caller
// owns the result.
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
    // Both making the text and putting it in can run out of memory. The failure is reported and
    // does not leave this event handler.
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

// Takes the data over in either case: the clipboard owns it once set, and on a platform without a
// primary selection it is deleted here.
void TextView::setClipboardData(QMimeData* data, QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) {
        delete data;
        return;
    }
    clipboard->setMimeData(data, mode);
}

// May return null, which canInsertFromMimeData() takes as nothing to paste.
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

// True only if the selection reached the clipboard. cut() relies on it, so that text which could
// not be copied is not deleted.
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
        text::Document::Snapshot selected = document_.snapshot(offsetOfPosition(selectionStart()),
                                                               offsetOfPosition(selectionEnd()));
        // The snapshot holds the selection alone, so its range runs from 0 to its own size. The
        // size is read first because the snapshot is moved away in the same expression that needs
        // it.
        const std::size_t size = selected.size();
        setClipboardData(new SelectionData(std::move(selected), 0, size, std::move(out.formats),
                                           std::move(out.make)),
                         QClipboard::Selection);
    }
}

// Decides whether the context menu names a key beside its entry.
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
        // Delete is added with UnknownKey, whose sequence is empty, so it shows no key. Text
        // behind the tab appears in the menu's shortcut column.
        if (!sequence.isEmpty() && keepsKey(sequence)) {
            text += QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
        }
        QAction* action = menu->addAction(text, this, slot);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    // A disabled view still offers Copy and Select All; entries that change the text need it
    // enabled.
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
    // popup() returns while the menu is still open, so the menu deletes itself once it is closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- caret moves

void TextView::moveCaret(std::size_t position, bool select, bool keepGoal) {
    // The goal is the x that moves up and down aim for across lines of different lengths. A
    // vertical move keeps it; any other sets -1, which stands for none.
    const double goal = editing_.goalX();
    const std::size_t oldStart = selectionStart();
    const std::size_t oldEnd = selectionEnd();
    caret_ = std::min(position, chars_);
    if (!select) {
        anchor_ = caret_;
    }
    document_.breakUndoRun();
    ensureCaretVisible();
    editing_.setGoalX(keepGoal ? goal : -1);
    selectionMoved(oldStart, oldEnd);
}

// Extends a selection by whole words or lines from the unit first clicked. With that word at 10 to
// 15, dragging to a word at 3 to 6 puts the anchor at 15 and the caret at 3; dragging to 20 to 25
// selects 10 to 25. Either way the first word stays selected.
void TextView::selectUnitAt(std::size_t position, Unit unit, std::size_t) {
    std::size_t start = position;
    std::size_t end = position;
    if (unit == Unit::Word) {
        std::tie(start, end) = editing_.wordAt(position);
    } else if (unit == Unit::Line) {
        const std::size_t line = lineOfPosition(position);
        start = positionOf(line, 0);
        end = editing_.lineEndWithBreak(line, start);
    }
    if (start < unitAnchorStart_) {
        setSelection(unitAnchorEnd_, start);
    } else {
        setSelection(unitAnchorStart_, std::max(end, unitAnchorEnd_));
    }
}

// Call it after the caret, the anchor and the scroll position are set, with the ends from before.
// It repaints what differs: from 10 to 20 extended to 25, the rows of 20 to 25. With no selection
// before or after, the caret alone is repainted.
void TextView::selectionMoved(std::size_t oldStart, std::size_t oldEnd) {
    const std::size_t start = selectionStart();
    const std::size_t end = selectionEnd();
    if (oldStart == oldEnd && start != end) {
        viewport()->update(rowsBetween(start, end));
    } else if (oldStart != oldEnd && start == end) {
        viewport()->update(rowsBetween(oldStart, oldEnd));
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
    }
    restartBlink();  // which updates the caret
    if (QAccessible::isActive()) {
        // A selection just dropped is told as a selection event too, now empty; otherwise only the
        // caret's move is told.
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
        // A line takes one row at least, so a line further below the top than there are rows
        // cannot be on screen. It needs no layout, which spares measuring a far end of a large
        // selection.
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
    // One row less than a screenful, so that a row stays in sight across a page: 30 rows make a
    // page of 29.
    const long page = std::max(1, visibleRows() - 1);
    if (const long scroll = editing_.pageScroll(*event, page)) {
        // A page scrolls the view by as much as the caret moves, first.
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + static_cast<int>(scroll));
    }
    // Moves come before the commands and the typing below. A selecting move also offers its text
    // as the primary selection.
    if (const auto move = editing_.moveFor(*event, caret_, anchor_, page)) {
        moveCaret(move->caret, move->select, move->keepGoal);
        if (move->select) {
            copyToPrimary();
        }
        return;
    }
    using K = QKeySequence;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (keyMatches(*event, K::Undo)) {
        undo();
    } else if (keyMatches(*event, K::Redo) ||
               (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
               (event->key() == Qt::Key_Z &&
                modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        redo();
    } else if (keyMatches(*event, K::SelectAll)) {
        selectAll();
    } else if (keyMatches(*event, K::Copy)) {
        copy();
    } else if (keyMatches(*event, K::Cut)) {
        cut();
    } else if (keyMatches(*event, K::Paste)) {
        paste();
    } else if (const auto deletion = editing_.deletionFor(*event, caret_, anchor_)) {
        deleteRange(deletion->from, deletion->to, deletion->kind);
    } else if (keyMatches(*event, K::InsertParagraphSeparator) ||
               keyMatches(*event, K::InsertLineSeparator)) {
        // A line break ends a run of typing and is a step of its own.
        insertText(QStringLiteral("\n"), text::EditKind::Single);
    } else if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        // Typing lets a run of keys be undone together, unlike Single.
        insertText(QStringLiteral("\t"), text::EditKind::Typing);
    } else if (!event->text().isEmpty() && event->text().front().isPrint() &&
               (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier))) {
        // On Windows AltGr arrives as Ctrl with Alt, so that pair still types its character, while
        // Ctrl alone does not.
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
        // Sets the caret where the click was, so the paste goes there and not over the selection.
        // Where the platform has no primary selection, only the caret moves.
        setCaretPosition(position);
        doPaste(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Qt reports a third click as a plain press. It counts as a triple click if it comes soon
    // enough after the double click and close enough to it.
    const bool triple =
        sinceDoubleClick_.isValid() &&
        sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
    // Used up by this press, so that a fourth click starts over as a single one.
    sinceDoubleClick_.invalidate();
    selecting_ = true;
    if (triple) {
        selectUnit_ = Unit::Line;
        // The line with its break, so that Delete then takes the line.
        const std::size_t line = lineOfPosition(position);
        unitAnchorStart_ = positionOf(line, 0);
        unitAnchorEnd_ = editing_.lineEndWithBreak(line, unitAnchorStart_);
        setSelection(unitAnchorStart_, unitAnchorEnd_);
    } else if (event->modifiers() & Qt::ShiftModifier) {
        selectUnit_ = Unit::Character;
        moveCaret(position, true);
    } else if (hasSelection() && position >= selectionStart() && position < selectionEnd()) {
        // A press inside the selection may begin a drag, so the selection has to stay for now. If
        // no drag follows, mouseReleaseEvent() puts the caret there.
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
    // The word clicked stays the fixed part while the mouse is dragged on, as selectUnitAt() reads
    // these two.
    std::tie(unitAnchorStart_, unitAnchorEnd_) = editing_.wordAt(position);
    setSelection(unitAnchorStart_, unitAnchorEnd_);
    sinceDoubleClick_.start();
    doubleClickPoint_ = point;
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (mayDrag_ && (event->buttons() & Qt::LeftButton)) {
        // Below the platform's drag distance it may still be a click, so nothing happens yet.
        if ((point - pressPoint_).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        mayDrag_ = false;
        const std::size_t start = selectionStart();
        const std::size_t end = selectionEnd();
        auto* drag = new QDrag(this);
        drag->setMimeData(createMimeDataFromSelection());
        // exec() runs until the drop is over, and a drop in this view changes the selection
        // meanwhile, so start and end were read before it.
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
    // Kept for autoScroll(), which goes on scrolling while the pointer rests outside and sends no
    // moves.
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
    // The press in the selection never became a drag: it was a click, which drops the selection
    // and puts the caret there.
    if (mayDrag_ && event->button() == Qt::LeftButton) {
        mayDrag_ = false;
        moveCaret(positionAt(event->position().toPoint()), false);
    }
    if (selecting_ && event->button() == Qt::LeftButton) {
        selecting_ = false;
        // Offered once when the selection is finished, rather than at each move of the mouse.
        copyToPrimary();
    }
}

// One step for each tick of the timer while the button is held outside the view, towards the side
// where the pointer is.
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
    // The point nearest to the pointer inside the view, so that the selection grows just as far as
    // the rows that have come into sight.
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
    // A mark only: the caret and the selection stay as they are until the drop. The whole view is
    // repainted, which also wipes the mark from its last place.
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
        // Dropped on itself or at its edge, the text stays. The drop is accepted all the same, and
        // since its target is this viewport, mouseMoveEvent() deletes nothing either.
        if (position >= selectionStart() && position <= selectionEnd()) {
            return;
        }
        const std::string bytes = selectedBytes();
        const std::size_t length = selectionLength();
        const std::size_t start = selectionStart();
        document_.beginStep();  // one undo gives it back where it was
        deleteRange(start, selectionEnd(), text::EditKind::Single);
        // The deletion moves everything behind it: 5 characters taken from 10 and dropped at 30 go
        // in at 25.
        if (position > start) {
            position -= length;
        }
        // Also ends any selection, so that the bytes are inserted and replace nothing.
        setCaretPosition(position);
        replaceSelection(bytes, text::EditKind::Single);
        document_.endStep();
        // Leaves the moved text selected, from where it went in to the caret behind it.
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
    // Held to half the range of an int, so that offsets can still be added to it without overflow.
    return QPoint(static_cast<int>(std::max(originX(), static_cast<double>(INT_MIN / 2))), kMargin);
}

// Where x 0 of a line lies in the viewport. One unit of the bar is hScale_ pixels: at value 300
// and scale 2 this is 4 - 600 = -596.
double TextView::originX() const {
    return kMargin - horizontalScrollBar()->value() * hScale_;
}

TextView::Row TextView::topRow() const {
    // The bar counts lines when they are whole and rows when they wrap. A value past the end gives
    // the last line, which takes for granted that there is at least one line.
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

// Counts whole rows, and at least one however small the view: 208 pixels with rows of 20 show (208
// - 8) / 20 = 10.
int TextView::visibleRows() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / layout_.lineHeight());
}

// The index counts from the top row on screen. A negative one gives a rectangle above the view.
QRect TextView::rowRect(long index) const {
    return QRect(0, kMargin + static_cast<int>(index) * layout_.lineHeight(), viewport()->width(),
                 layout_.lineHeight());
}

// The row's place on screen, 0 for the top one. When wrapping, rowsOf() has to come first: it may
// correct the count and move the bar, and both are read right after it.
long TextView::rowIndexOf(std::size_t line, int row) {
    if (!wrap_) {
        return static_cast<long>(line) - static_cast<long>(topRow().line);
    }
    rowsOf(line);  // the row was found in its layout: its count is known now
    return rows_.rowsBefore(line) + row - verticalScrollBar()->value();
}

std::size_t TextView::positionAt(const QPoint& point) {
    // Rounded down, not towards 0: 14 pixels above the first row of 20 gives -1, the row before,
    // where plain division would give row 0.
    const long index = static_cast<long>(
        std::floor(static_cast<double>(point.y() - kMargin) / layout_.lineHeight()));
    Row row = topRow();
    if (!wrap_) {
        row.line = static_cast<std::size_t>(
            std::clamp(static_cast<long>(row.line) + index, 0L, static_cast<long>(lineCount_) - 1));
    } else {
        // Both walks stop at the end of the document they head for, so a point beyond the text
        // falls on its first or last row.
        for (long i = 0; i < index && editing_.nextRow(row); ++i) {
        }
        for (long i = 0; i > index && editing_.previousRow(row); --i) {
        }
    }
    const double x = point.x() - originX();
    return positionOf(row.line, layout_.columnAt(row.line, row.row, x));
}

void TextView::scrollToRow(Row row) {
    // Read into a variable first, since looking up the row may itself move the bar.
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
        // With 30 rows and the caret at index 35, the view moves by 6 and the caret lands on index
        // 29, the last row.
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
        // Leaves a quarter of the width before the caret: for x 1000 in a view 400 wide it scrolls
        // to 900, so further moves to the left do not scroll at once.
        horizontal->setValue(units(x - width / 4));
    } else if (x > scrolled + width) {
        // The same on the right: x 1700 and a width of 400 scroll to 1400, which puts the caret
        // 300 pixels in.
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
    // The last value shows the last row at the bottom: 100 rows with 30 on screen give 70. A text
    // that fits gives 0.
    vertical->setRange(0,
                       static_cast<int>(std::clamp(total - rows, 0L, static_cast<long>(INT_MAX))));
    if (wrap_) {
        horizontal->setRange(0, 0);
        return;
    }
    // Pixels for each unit of the bar, whose values are ints. Up to 1e9 pixels it is 1; a text
    // 2.5e9 wide gets 3.
    const double scale = std::max(1.0, std::ceil((layout_.widestLine() + 2 * kMargin + 2) / 1e9));
    // Turned into pixels with the old scale before it is replaced, so that the view can be put
    // back to the same place in the new units. horizontalRange() needs the new scale.
    const double scrolled = horizontal->value() * hScale_;
    const bool rescaled = scale != hScale_;
    hScale_ = scale;
    horizontal->setRange(0, horizontalRange());
    if (rescaled) {
        horizontal->setValue(static_cast<int>(scrolled / hScale_));
    }
    horizontal->setPageStep(std::max(1, static_cast<int>(viewport()->width() / hScale_)));
}

// paintEvent() compares this with the bar's maximum to see whether the widths it measured call for
// a new range.
int TextView::horizontalRange() {
    const double widest = layout_.widestLine() + 2 * kMargin + 2;
    return static_cast<int>(
        std::clamp(std::ceil((widest - viewport()->width()) / hScale_), 0.0, 1e9));
}

void TextView::setWrapping(bool wrap) {
    wrap_ = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateWrapWidth();
    // The bar's unit changes between lines and rows, so its old value means nothing now. It starts
    // from the top, and ensureCaretVisible() brings the caret back into sight.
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
    // At least 1 when wrapping, because 0 tells the layout to keep lines whole. Without wrapping
    // no row counts are held.
    layout_.setWrapWidth(wrap_ ? std::max(1, viewport()->width() - 2 * kMargin) : 0);
    rows_.reset(0);
    if (wrap_) {
        rebuildRowCounts();
    }
}

void TextView::rebuildRowCounts() {
    // A line counts as one row until it is measured, so the total is at first too low for lines
    // that wrap.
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
        // Stops at the first line that does not fit rather than look for shorter ones. With lines
        // of 80 characters, which cost 81 each, the first 809 are measured.
        if (cost > budget) {
            break;
        }
        budget -= cost;
        rows_.set(line, layout_.rowCount(line));
    }
}

// Returns the measured count and corrects the held one if it differs. Asking can therefore change
// the scroll range and the scroll position.
int TextView::rowsOf(std::size_t line) {
    const int rows = layout_.rowCount(line);
    if (!wrap_ || line >= rows_.lines()) {
        return rows;
    }
    const int held = rows_.rowsOf(line);
    if (held != rows) {
        // Read before the count is replaced, as it is worked out from the counts.
        const Row top = topRow();
        rows_.set(line, rows);
        updateScrollBars();
        if (line < top.line) {
            QScrollBar* vertical = verticalScrollBar();
            // A line above the screen that was held as 1 row and takes 3 moves the rest down by 2.
            // The bar follows, so the same text stays on screen; the range was updated first, or
            // the new value could be cut off.
            vertical->setValue(vertical->value() + rows - held);
        }
    }
    return rows;
}

int TextView::firstVisibleLine() const {
    return toInt(topRow().line);
}

bool TextView::focusNextPrevChild(bool next) {
    // Tab is a character here: an editor types it rather than leave the box.
    if (isEnabled()) {
        return false;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TextView::scrollContentsBy(int, int) {
    // Drawn again rather than moved, as the rows are placed from the bars' values at each paint.
    viewport()->update();
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Set before the scroll bars are worked out, since lines that run right to left are placed by
    // the box's width.
    layout_.setBoxWidth(viewport()->width() - 2 * kMargin);
    if (wrap_) {
        updateWrapWidth();
    }
    updateScrollBars();
}

// ---- painting and the caret

QRect TextView::caretRect(std::size_t position) {
    const std::size_t line = lineOfPosition(position);
    const std::size_t column = columnOfPosition(position);
    const long index = rowIndexOf(line, layout_.rowOf(line, column));
    // Clamped before it becomes an int: in a very long line the caret may lie further off screen
    // than an int can hold.
    const int x = static_cast<int>(std::clamp(std::floor(originX() + layout_.xOf(line, column)),
                                              INT_MIN / 2.0, INT_MAX / 2.0));
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return QRect(x, rowRect(index).top(), width, layout_.lineHeight());
}

bool TextView::caretWanted() const {
    return isEnabled() && isVisible() && hasFocus();
}

// Shows the caret at once, so that it stays visible while it moves. The platform's flash time
// covers on and off together, so 1000 ms gives 500 for each; 0 means that it should not blink.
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

// Repaints where the last paint put the caret, to wipe it, and where it is now, if that differs.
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
            // Stops with the caret on, so that a view left alone shows a steady one.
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

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // One row more than fit whole, for the one cut off at the bottom.
    layout_.setRowsShown(visibleRows() + 1);
    layout_.setBoxWidth(viewport()->width() - 2 * kMargin);
    TextRenderer::Frame frame;
    frame.clip = event->rect();
    frame.palette = &palette();
    frame.top = topRow();
    frame.lineCount = lineCount_;
    frame.wrap = wrap_;
    frame.originX = originX();
    frame.margin = kMargin;
    frame.selStart = selectionStart();
    frame.selEnd = selectionEnd();
    frame.caret = caret_;
    frame.caretWanted = caretWanted();
    frame.caretShown = caretShown();
    frame.dropCaret = dropCaret_;
    // A disabled view shows nothing being composed.
    if (isEnabled()) {
        frame.preedit = preedit_;
        frame.preeditCursor = preeditCursor_;
    }
    frame.caretRect = [this](std::size_t position) { return caretRect(position); };
    // The renderer's answer is what updateCaret() wipes later, including the whole box of a
    // composition.
    caretDrawn_ = renderer_.paint(painter, frame);
    // After the paint, when the segments it drew are no longer needed in memory.
    layout_.trim();
    // Left to the event loop, because changing a bar's range within a paint would ask for another
    // repaint or a new layout of the widget. With the view as its context the call is dropped if
    // the view is gone by then.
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
    // Typing after the focus comes back is then a separate undo step.
    document_.breakUndoRun();
    blink_.stop();
    updateCaret();
    update();
}

void TextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Both timers were stopped when the view was hidden; the blink is taken up again here, and a
    // selection's scrolling waits for the mouse.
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
            // The row height and the widths come from the font, so the layout has to know it
            // before rows are counted and ranges set.
            layout_.setFont(font());
            if (wrap_) {
                rebuildRowCounts();
            }
            updateScrollBars();
            viewport()->update();
            break;
        case QEvent::EnabledChange:
            // What was being composed is dropped without being inserted.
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
            // The start counts from the caret: with the caret at 10, a start of -3 and a length of
            // 3 select 7 to 10, which the insertion then replaces. Before the start of the text it
            // is cut to 0.
            const long from = static_cast<long>(caret_) + event->replacementStart();
            const auto start = static_cast<std::size_t>(std::max(0L, from));
            setSelection(start, start + static_cast<std::size_t>(event->replacementLength()));
        }
        // An empty commit after a replacement deletes the text selected for it.
        insertText(event->commitString(), text::EditKind::Typing);
    }
    preedit_ = event->preeditString();
    // Behind the composed text, unless one of the attributes below says otherwise.
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = std::clamp(attribute.start, 0, static_cast<int>(preedit_.size()));
        } else if (attribute.type == QInputMethodEvent::Selection && preedit_.isEmpty()) {
            // Honoured only when nothing is being composed.
            setSelection(static_cast<std::size_t>(std::max(0, attribute.start)),
                         static_cast<std::size_t>(std::max(0, attribute.start + attribute.length)));
        }
    }
    viewport()->update();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Working out a caret's rectangle may measure lines and correct row counts, so caretRect() is
    // not const.
    auto* self = const_cast<TextView*>(this);
    // Around the caret within its line, bounded: a line may be megabytes.
    constexpr std::size_t kAround = 1024;
    const std::size_t line = lineOfPosition(caret_);
    const std::size_t lineStart = positionOf(line, 0);
    const std::size_t lineEnd = lineStart + layout_.lineLength(line);
    // The window stays within the line. For a caret at 5000 in a line from 0 to 100000 it is 3976
    // to 6024. The cursor and anchor positions below count from its start, so they have to use the
    // same window as the surrounding text.
    const std::size_t from = std::max(lineStart, caret_ > kAround ? caret_ - kAround : 0);
    const std::size_t to = std::min(lineEnd, caret_ + kAround);
    switch (query) {
        case Qt::ImEnabled:
            return isEnabled();
        case Qt::ImCursorRectangle:
            return self->caretRect().translated(viewport()->pos());
        case Qt::ImAnchorRectangle: {
            // caretRect() works from caret_, so the anchor takes its place for the call and the
            // caret is put back right after.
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
            // An anchor outside the window is reported at its nearer edge.
            return toInt(std::clamp(anchor_, from, to) - from);
        case Qt::ImAbsolutePosition:
            return toInt(caret_);
        case Qt::ImCurrentSelection:
            // Cut to a fixed reach, so that a huge selection is not decoded for the input method.
            return textBetween(
                selectionStart(),
                std::min(selectionEnd(), selectionStart() + TextEditing::kWordReach));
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
