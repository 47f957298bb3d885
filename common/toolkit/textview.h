#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/document.h"
#include "toolkit/rowcounts.h"
#include "toolkit/selectiondata.h"
#include "toolkit/textediting.h"
#include "toolkit/textlayout.h"
#include "toolkit/textrenderer.h"

class QMenu;
class QPainter;

namespace toolkit {

// A multi-line text view and editor over a text::Document. It decodes and lays
// out only what is on screen, and of a long line only the part on screen, so
// its cost does not grow with the size of the document or of a line.
//
// Positions are characters as the document counts them: UTF-16 units of the
// shown text, every line break one character.
class TextView : public QAbstractScrollArea, private TextEditing::Places {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    const text::Document& document() const { return document_; }
    // Replaces the whole text and its history; the caret goes to the start.
    void setText(std::string bytes);
    void setText(text::SharedBytes bytes);  // kept shared with the caller, never copied

    // The selection runs from the anchor to the caret, either way round.
    std::size_t caretPosition() const { return caret_; }
    std::size_t selectionStart() const { return std::min(caret_, anchor_); }
    std::size_t selectionEnd() const { return std::max(caret_, anchor_); }
    std::size_t selectionLength() const { return selectionEnd() - selectionStart(); }
    bool hasSelection() const { return caret_ != anchor_; }
    // Positions past the end stand for the end.
    void setSelection(std::size_t anchor, std::size_t caret);
    void setCaretPosition(std::size_t position) { setSelection(position, position); }
    std::string selectedBytes() const;
    QString textBetween(std::size_t from, std::size_t to) const;

    // Puts bytes in place of the selection, as they are, and leaves the caret
    // after them.
    void replaceSelection(std::string_view bytes, text::EditKind kind = text::EditKind::Single);
    // Puts shown text in place of the selection: each "\n", "\r\n" or "\r"
    // becomes CR LF, the rest is written in the document's encoding. Goes
    // through beforeEdit(); false when it refused.
    bool insertText(const QString& shown, text::EditKind kind = text::EditKind::Single);

    // Lines wrap at the view's width (meant for short texts: it lays out whole lines).
    void setWrapping(bool wrap);
    bool wrapping() const { return wrap_; }
    double tabDistance() const { return layout_.tabDistance(); }
    void setTabDistance(double pixels);

    // Where the caret is drawn, in viewport coordinates; and where it would
    // be at another position.
    QRect caretRect() { return caretRect(caret_); }
    QRect caretRect(std::size_t position);
    void ensureCaretVisible();
    bool caretShown() const { return caretOn_ && caretWanted(); }

    // Beside each command, its key where the key does it.
    QMenu* createStandardContextMenu();
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    void selectAll();

signals:
    // After every change of the document's bytes, however made.
    void changed(const text::Change& change);
    void selectionChanged();

protected:
    // The document to edit; from outside, edits go through the view.
    text::Document& editableDocument() { return document_; }

    // An edit about to be made from shown text (typing, a paste, a drop, an
    // input method). `bytes` is the text in the document's encoding, valid
    // when `fits`. An override may refuse (return false) or change the edit,
    // for instance convert the document and encode the text again.
    struct Edit {
        std::size_t start = 0;  // characters to replace
        std::size_t end = 0;
        QString text;
        std::string bytes;
        bool fits = true;
        text::EditKind kind = text::EditKind::Single;
    };
    virtual bool beforeEdit(Edit& edit);
    // The shown text in the document's encoding, line ends as CR LF.
    std::string encodeShown(const QString& shown, bool* fits) const;

    // What a copy, a cut and a drag carry (the primary selection holds the
    // same flavours, made when asked), and what a paste, a drop or a middle
    // click takes.
    virtual QMimeData* createMimeDataFromSelection() const;
    // The formats a selection is offered in and how its bytes become them;
    // `make` must not need the view, which may be gone when it runs.
    struct Flavours {
        QStringList formats;
        SelectionData::Make make;
    };
    virtual Flavours flavours() const;
    virtual bool canInsertFromMimeData(const QMimeData* source) const;
    virtual void insertFromMimeData(const QMimeData* source);
    // Told when a copy or a paste could not get the memory it needs; the text
    // is as it was.
    virtual void outOfMemory(const QString& message);
    // The system clipboard (or the X11 primary selection) itself.
    virtual void setClipboardData(QMimeData* data, QClipboard::Mode mode);
    virtual const QMimeData* clipboardData(QClipboard::Mode mode) const;
    // Whether a key pressed in the view does what the view binds it to; an
    // owner may give keys away (to a window's menu, say).
    virtual bool keepsKey(const QKeySequence& key) const;
    // Whether a drop comes from a drag out of this view (a move within it).
    virtual bool isOwnDrag(const QDropEvent* event) const;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class TextViewAccessible;
    // The tests' and benchmarks' way in (tests/support/textview_probe.h).
    friend struct TextViewProbe;

    std::size_t anchorPosition() const { return anchor_; }
    // As shown, each line break a "\n".
    QString selectedText() const;
    int firstVisibleLine() const;

    using Row = TextEditing::Row;
    enum class Unit { Character, Word, Line };

    // Where a position is: its line, its column, and where the line starts,
    // in characters and (once asked for) in bytes; and its own byte, once
    // asked for.
    static constexpr std::size_t kUnknown = SIZE_MAX;
    struct Place {
        std::size_t position = 0;
        std::size_t line = 0;
        std::size_t column = 0;
        std::size_t lineStart = 0;
        std::uint64_t version = 0;
        std::size_t lineOffset = kUnknown;
        std::size_t offset = kUnknown;
    };
    const Place& placeOf(std::size_t position) const;
    // The document's offsetOfChar, from the place when it is held: finding
    // a character's byte walks through the bytes of a piece.
    std::size_t offsetOfPosition(std::size_t position) const;
    const Place* heldPlace(std::size_t position) const;  // null when not held
    void keepPlace(const Place& place) const;
    // A held place's byte offset, kUnknown when it has not been found yet.
    std::size_t knownOffset(std::size_t position) const;
    // Whether the byte at an offset (after `before`) starts a character:
    // then it is the offset of that character.
    bool startsCharacter(char before, char byte) const;

    void textReplaced();
    void documentChanged(const text::Change& change);
    void announce(const text::Change& change, std::size_t at, std::size_t removed,
                  std::size_t inserted);
    // The whole text as shown, kept until the next change.
    QString wholeText() const;
    std::size_t lineOfPosition(std::size_t position) const;
    std::size_t columnOfPosition(std::size_t position) const;
    std::size_t positionOf(std::size_t line, std::size_t column) const override;
    std::size_t lineOf(std::size_t position) const override { return lineOfPosition(position); }
    std::size_t columnOf(std::size_t position) const override { return columnOfPosition(position); }
    std::size_t lineOffset(std::size_t line) const override;

    void moveCaret(std::size_t position, bool select, bool keepGoal = false);
    void selectUnitAt(std::size_t position, Unit unit, std::size_t anchorPosition);
    void deleteRange(std::size_t from, std::size_t to, text::EditKind kind);
    // Makes the edit in the document; the character position after it.
    std::size_t replaced(std::size_t offset, std::size_t removed, std::string_view bytes,
                         text::EditKind kind);
    bool applyEdit(Edit edit);
    void afterUndoOrRedo(const std::vector<text::Change>& changes);
    void doPaste(QClipboard::Mode mode);
    bool copySelection();  // false when nothing went on the clipboard

    // Geometry.
    QPoint origin() const;  // where the first visible row's left edge is
    // The same x, exact however far a long line is scrolled.
    double originX() const;
    Row topRow() const;
    int visibleRows() const;
    std::size_t positionAt(const QPoint& point);
    QRect rowRect(long index) const;
    // The rows on screen from one position to another, as one rectangle.
    QRect rowsBetween(std::size_t from, std::size_t to);
    long rowIndexOf(std::size_t line, int row);  // from the top row; may be negative
    void scrollToRow(Row row);
    void updateScrollBars();
    int horizontalRange();
    // Pixels a step of the horizontal bar moves: more than one in a line
    // wider than the bar's range can count.
    double hScale_ = 1;
    void updateWrapWidth();
    void rebuildRowCounts();
    // Rows of the line, laid out now; a count that differs from the one
    // held is put right, keeping the top row where it is.
    int rowsOf(std::size_t line) override;
    // Measures lines from `line` on, `count` of them at most, while their
    // characters stay within a budget.
    void measureRows(std::size_t line, std::size_t count);

    // Caret and its blink.
    bool caretWanted() const;
    void restartBlink();
    void updateCaret();
    void selectionMoved(std::size_t oldStart, std::size_t oldEnd);
    void copyToPrimary();
    void autoScroll();

    text::Document document_;
    std::size_t listener_ = 0;
    mutable TextLayout layout_;  // a cache of what the document shows
    TextEditing editing_{document_, layout_, this};
    TextRenderer renderer_{layout_, editing_};
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    std::size_t chars_ = 0;      // the document's character count
    std::size_t lineCount_ = 1;  // and line count, as of the last change seen
    bool wrap_ = false;
    RowCounts rows_;             // when wrapping: rows of each line, as last measured
    std::uint64_t version_ = 1;  // counts changes, so that places can be kept
    // The caret, the anchor, where a key takes the caret and the top line
    // are each asked for again and again; a few places spare most look-ups
    // in the document.
    static constexpr int kPlaces = 4;
    mutable Place places_[kPlaces];
    text::Change lastChange_;  // the last change seen, and where it ends in characters
    std::size_t changeEnd_ = 0;
    mutable int nextPlace_ = 0;

    QBasicTimer blink_;
    QElapsedTimer sinceInput_;
    bool caretOn_ = true;
    QRect caretDrawn_;

    QBasicTimer scrollTimer_;
    QPoint dragPoint_;
    Unit selectUnit_ = Unit::Character;
    std::size_t unitAnchorStart_ = 0;
    std::size_t unitAnchorEnd_ = 0;
    bool selecting_ = false;
    bool mayDrag_ = false;
    QPoint pressPoint_;
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickPoint_;
    long dropCaret_ = -1;

    QString preedit_;
    int preeditCursor_ = 0;

    // For screen readers: what an edit takes out, read before it goes (an
    // undo or a redo keeps the text as it was), and the whole text of one
    // state.
    struct Removal {
        std::size_t offset = 0;
        std::size_t bytes = 0;
        QString shown;
        std::optional<text::Document::Snapshot> before;
        text::Encoding encoding = text::Encoding::Utf8;
        bool used = false;
    };
    QString removedText(const text::Change& change, std::size_t removed);
    void keepForScreenReader();
    std::optional<Removal> removal_;
    // The encoding of the text last seen, and whether a new text is being set:
    // a change of encoding alone shows the same text.
    text::Encoding shownIn_ = text::Encoding::Utf8;
    bool newText_ = false;
    mutable QString wholeText_;
    mutable std::uint64_t wholeTextVersion_ = 0;
};

}  // namespace toolkit
