#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Bytes that never change once made: a loaded file, held once and shared by
// the document and whoever keeps the text as it was loaded.
using SharedBytes = std::shared_ptr<const std::string>;

enum class Encoding { Utf8, Windows1252 };

// UTF-8 when the whole text is valid UTF-8, Windows-1252 otherwise.
Encoding chooseEncoding(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// What the document shows of one byte sequence, in UTF-16 code units:
// Windows-1252 maps every byte to one unit (the five undefined bytes to their
// C1 controls); UTF-8 gives one unit for a sequence of up to three bytes and
// two for a four-byte one. Bytes that are not UTF-8 show as U+FFFD, as many as
// the document counts them (one a byte, two for a four-byte lead, none for a
// continuation byte), so that the units shown always match the document's
// character positions. Line ends are not special here.
std::u16string decode(Encoding encoding, std::string_view bytes);
// The other way; `ok` tells whether every character could be written: in
// Windows-1252 it turns false at a character the set cannot hold, in UTF-8 at
// half a surrogate pair (nothing is written for either).
std::string encode(Encoding encoding, std::u16string_view text, bool* ok = nullptr);
// A text given in pieces cut anywhere (inside a UTF-8 sequence too), handed
// to `stretch` in consecutive stretches of at most 64 KiB and a few bytes,
// cut only where decode() of each in turn reads as decode() of the whole.
void forEachStretch(Encoding encoding, const std::vector<std::string_view>& pieces,
                    const std::function<void(std::string_view bytes)>& stretch);
// decode() of such a text, handed to `part` a stretch at a time: a text of
// any size is decoded without a second whole copy of it.
void decodePieces(Encoding encoding, const std::vector<std::string_view>& pieces,
                  const std::function<void(std::u16string_view units)>& part);

// One edit, as the bytes saw it.
struct Change {
    std::size_t offset = 0;
    std::size_t removed = 0;   // bytes taken out at offset
    std::size_t inserted = 0;  // bytes put in at offset, after the removal
    // The same in lines and characters, as the document counts them after
    // the change: the line and the character at offset, and the characters
    // and line breaks that went and came (a CR and an LF that an edit joins
    // or parts count as the break that went or came).
    std::size_t line = 0;
    std::size_t character = 0;
    std::size_t charsRemoved = 0;
    std::size_t charsInserted = 0;
    std::size_t breaksRemoved = 0;
    std::size_t breaksInserted = 0;
    // The bytes say it all; the rest follows from them and the text.
    bool operator==(const Change& other) const {
        return offset == other.offset && removed == other.removed && inserted == other.inserted;
    }
};

// How an edit joins the undo history.
enum class EditKind {
    Typing,    // typed characters: a run of them is one step
    Deleting,  // Backspace or Delete keys: a run of them is one step
    Single,    // a line break typed, a word or a selection deleted by a key, a paste, a
               // cut, a drop, a command's edit: always a step of its own
};

// A document is a byte string, edited in place. Lines break at CR LF, at a lone
// LF and at a lone CR; the bytes stay as they are. Positions are byte offsets
// unless named otherwise; a "character" is a UTF-16 code unit of the shown
// text, and every line break counts as one character (so character positions
// match those of a text box that shows each break as one paragraph end).
//
// Held as a piece table over the bytes as set plus an append buffer for
// edits, indexed by a balanced tree of bounded leaves, so that every lookup is
// O(log n) plus the length of one leaf.
class Document {
public:
    // The bytes of a document at one moment, kept without copying them: the
    // pieces it held then and the buffers they lie in, which never change.
    // Cheap to take and to copy; later edits, undos and a new text in the
    // document leave it as it was.
    class Snapshot {
    public:
        // The empty text.
        Snapshot();
        // Bytes that come from no document.
        explicit Snapshot(SharedBytes bytes);

        std::size_t size() const;
        bool empty() const { return size() == 0; }
        // The bytes as consecutive views, valid while any copy of the
        // snapshot lives. Listed on the first call: O(pieces).
        const std::vector<std::string_view>& pieces() const;
        // The views of the bytes from..to (to clamped to size()): O(log n)
        // plus the pieces of that range, whatever the size of the rest.
        std::vector<std::string_view> pieces(std::size_t from, std::size_t to) const;
        std::string text() const;
        bool equals(std::string_view bytes) const;

    private:
        friend class Document;
        struct Data;
        explicit Snapshot(std::shared_ptr<const Data> data);
        std::shared_ptr<const Data> d_;
    };

    Document();
    // With leaves of at most `leafBytes` bytes (tests use small ones, so that
    // leaves split and merge often).
    explicit Document(std::size_t leafBytes);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Replaces the whole text and starts a fresh history. The encoding is
    // chosen here, once, over the bytes. The string is moved in, never copied
    // (a copy has to be made by the caller, in plain sight).
    void setText(std::string&& bytes);
    void setText(SharedBytes bytes);
    // The bytes in one pass.
    std::string text() const;
    // The bytes from..to (to clamped to size()).
    std::string slice(std::size_t from, std::size_t to) const;
    // Calls `chunk` with consecutive pieces of from..to, in order.
    void forEachChunk(std::size_t from, std::size_t to,
                      const std::function<void(std::string_view)>& chunk) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    char byteAt(std::size_t offset) const;  // '\0' past the end

    // Whether the document holds exactly these bytes. O(1) for the buffer
    // last set while nothing changed or every step is undone, for the buffer
    // last found the same when asked again in that state (also after undo
    // back to it), and when the sizes differ; else it walks the pieces,
    // comparing only the bytes that do not lie where they came from.
    bool isExactly(const SharedBytes& bytes) const;
    bool equals(std::string_view bytes) const;

    // The bytes as they are now; O(1): the snapshot shares the tree's nodes,
    // which an edit copies before it changes one that is shared, and no
    // byte is copied.
    Snapshot snapshot() const;
    // The bytes from..to (to clamped to size()) as they are now, in O(1)
    // too, whatever the size of the range.
    Snapshot snapshot(std::size_t from, std::size_t to) const;
    // Whether the document holds exactly the snapshot's bytes. O(1) while it
    // is in the state the snapshot was taken in (also after undo or redo back
    // to it) and when the sizes differ; else it walks the pieces of both,
    // comparing only the bytes that do not lie in the same place.
    bool isExactly(const Snapshot& saved) const;

    Encoding encoding() const;
    // Re-encodes a Windows-1252 text as UTF-8, as one undoable step (undo gives
    // back the old bytes and the old encoding). Nothing happens in UTF-8.
    void convertToUtf8();

    // Lines: there is always at least one; the last has no break after it.
    // A line or offset past the end stands for the last one.
    std::size_t lineCount() const;
    std::size_t lineStart(std::size_t line) const;  // offset of its first byte
    std::size_t lineEnd(std::size_t line) const;    // offset of its break (or size())
    // The line holding offset (an offset between CR and LF is still in the
    // line that the pair ends).
    std::size_t lineOf(std::size_t offset) const;
    // The longest line's length in characters, not counting its break.
    std::size_t longestLine() const;

    // Characters over the whole text (breaks count one).
    std::size_t charCount() const;
    // Characters before offset; an offset inside a character (or between CR
    // and LF) counts that character as before it.
    std::size_t charOf(std::size_t offset) const;
    // lineOf and charOf of one offset, found in one walk.
    struct LineAndChar {
        std::size_t line = 0;
        std::size_t character = 0;
    };
    LineAndChar lineAndCharOf(std::size_t offset) const;
    // The offset of a character position; a position inside a character (the
    // second unit of a four-byte sequence, or between CR and LF) rounds down.
    std::size_t offsetOfChar(std::size_t character) const;
    // Within one line: column in characters <-> offset.
    std::size_t columnOf(std::size_t offset) const;
    std::size_t offsetOf(std::size_t line, std::size_t column) const;

    // Replaces `removed` bytes at `offset` with `bytes`. The caller keeps to
    // character boundaries; the document keeps any bytes it is given.
    void replace(std::size_t offset, std::size_t removed, std::string_view bytes,
                 EditKind kind = EditKind::Single);
    // Ends the current run, so that the next Typing or Deleting edit starts a
    // new step (the caret moved, the window lost focus, ...).
    void breakUndoRun();
    // Every edit between these is one step (a move: a removal and an
    // insertion). They nest; undo, redo and setText end them.
    void beginStep();
    void endStep();
    bool canUndo() const;
    bool canRedo() const;
    // Each returns the changes it made, in the order made; empty when there
    // was nothing to undo or redo.
    std::vector<Change> undo();
    std::vector<Change> redo();

    // A listener is called after every change of the bytes: replace, undo,
    // redo, setText (one Change covering everything), convertToUtf8; each in
    // the order added. The number returned removes it again.
    using Listener = std::function<void(const Change&)>;
    std::size_t addListener(Listener listener);
    void removeListener(std::size_t id);

private:
    // The tests' way in (tests/support/document_probe.h).
    friend struct DocumentProbe;
    // Characters of the line, not counting its break.
    std::size_t lineLength(std::size_t line) const;
    // What is wrong with the tree (its balance, its stored counts against the
    // bytes) and the undo steps, or "" when nothing: linear time.
    std::string verify() const;

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace text
