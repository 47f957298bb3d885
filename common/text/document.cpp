#include "text/document.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "text/encoding_internal.h"
#include "text/piecetree.h"

namespace text {

using detail::Tree;

namespace {

// 4 KB leaves: an edit rescans at most the leaf it splits, and a lookup
// scans at most one, both about a microsecond; halving them would double
// the tree's size (some 3.5 MB at 100 MB) for little gain.
constexpr std::size_t kLeafBytes = 4096;
// Typed and pasted bytes go into blocks of this size (a paste larger than a
// quarter of one gets a block of its own).
constexpr std::size_t kBlockBytes = 64 * 1024;

// The append-only store of the bytes that edits put in. Nothing written
// here ever moves or changes, so pieces and undo steps point into it.
class AddBuffer {
public:
    struct Span {
        const char* data;
        std::uint32_t buffer;
    };

    Span append(std::string_view bytes, std::uint32_t& nextId) {
        if (bytes.size() > kBlockBytes / 4) {
            // A block of its own, leaving the current one for typing.
            large_.push_back(std::make_unique_for_overwrite<char[]>(bytes.size()));
            std::memcpy(large_.back().get(), bytes.data(), bytes.size());
            return {large_.back().get(), nextId++};
        }
        if (blocks_.empty() || kBlockBytes - used_ < bytes.size()) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
            used_ = 0;
            id_ = nextId++;
        }
        char* at = blocks_.back().get() + used_;
        if (!bytes.empty()) {
            std::memcpy(at, bytes.data(), bytes.size());
        }
        used_ += bytes.size();
        return {at, id_};
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;  // the last one is being filled
    std::vector<std::unique_ptr<char[]>> large_;
    std::size_t used_ = 0;
    std::uint32_t id_ = 0;
};

// Names the bytes a document holds in one state. Unique across all documents,
// so that a snapshot of one is never taken for the state of another.
std::uint64_t newSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

struct Document::Snapshot::Data {
    // The document's tree as it was, whose nodes no one changes while they
    // are shared, and the range of it; empty for bytes from no document.
    Tree tree;
    std::size_t from = 0;
    std::size_t size = 0;
    // The state of the document it was taken from; 0 for bytes from none.
    std::uint64_t state = 0;
    // The buffers the pieces lie in.
    std::vector<std::shared_ptr<const void>> keep;
    // Listed when first asked for: taking a snapshot must not cost a walk
    // over the pieces of a huge range.
    mutable std::once_flag listed;
    mutable std::vector<std::string_view> pieces;

    // Calls chunk(data, n) for the bytes [start, end) of the snapshot, in
    // order, without listing them.
    template <class F>
    void walk(std::size_t start, std::size_t end, F&& chunk) const {
        end = std::min(end, size);
        if (start >= end) {
            return;
        }
        if (!tree.empty()) {
            detail::forEachPiece(tree.root(), from + start, from + end, chunk);
            return;
        }
        std::size_t at = 0;
        for (std::string_view piece : pieces) {
            const std::size_t a = std::max(at, start);
            const std::size_t b = std::min(at + piece.size(), end);
            if (a < b) {
                chunk(piece.data() + (a - at), b - a);
            }
            at += piece.size();
            if (at >= end) {
                break;
            }
        }
    }

    std::vector<std::string_view> list(std::size_t start, std::size_t end) const {
        std::vector<std::string_view> out;
        walk(start, end, [&](const char* bytes, std::size_t n) {
            // Leaves cut from one buffer lie side by side: one view.
            if (!out.empty() && out.back().data() + out.back().size() == bytes) {
                out.back() = std::string_view(out.back().data(), out.back().size() + n);
            } else {
                out.emplace_back(bytes, n);
            }
        });
        return out;
    }
};

// One undo step. While applied, the document holds the step's bytes at
// [offset, offset + inTree) and `held` is what they replaced; undoing swaps
// the two, so the same swap also redoes it. Removed bytes stay as the
// pieces that held them: no step copies text.
struct Step {
    std::size_t offset = 0;
    std::size_t inTree = 0;
    Tree held;
    EditKind kind = EditKind::Single;
    // A change of encoding: the whole text, and `other` is the encoding the
    // held tree was made in.
    bool conversion = false;
    Encoding other = Encoding::Utf8;
    // Names the bytes the document holds while this is the last step applied:
    // new for each step, and again each time a run grows it.
    std::uint64_t serial = 0;
    // Undone and redone together with the step before it.
    bool joined = false;
};

struct Document::Impl {
    explicit Impl(std::size_t leafBytes) : leafBytes(std::max<std::size_t>(leafBytes, 1)) {}

    std::size_t leafBytes;
    Encoding encoding = Encoding::Utf8;
    Tree tree;
    SharedBytes original;
    // Texts made by convertToUtf8, kept while a step may point into them.
    std::vector<SharedBytes> converted;
    // Shared with the snapshots that point into it; a new text starts a new one.
    std::shared_ptr<AddBuffer> added = std::make_shared<AddBuffer>();
    std::uint32_t nextBuffer = 1;  // 0 is the original
    std::vector<Step> steps;
    std::size_t applied = 0;
    // Whether the last step is a Typing or Deleting run that may go on.
    bool open = false;
    // Inside beginStep/endStep: how deep, and whether the step has begun.
    int grouping = 0;
    bool groupHasStep = false;
    std::uint64_t setSerial = newSerial();  // names the bytes as set
    // The last buffer found to hold the same bytes, and the state it was found
    // in: asked again in that state (after undo back to it, say), the answer
    // needs no look at the bytes.
    mutable std::weak_ptr<const std::string> knownSame;
    mutable std::uint64_t knownState = 0;
    // By id; one removed while the listeners are being called is emptied
    // there and erased after.
    std::vector<std::pair<std::size_t, Listener>> listeners;
    std::size_t nextListener = 1;
    mutable int notifying = 0;

    void notify(const Change& change) const {
        ++notifying;
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (listeners[i].second) {
                listeners[i].second(change);
            }
        }
        --notifying;
    }

    std::uint32_t newBufferId() { return nextBuffer++; }

    std::uint64_t state() const { return applied > 0 ? steps[applied - 1].serial : setSerial; }

    Tree cut(std::size_t offset, std::size_t length) {
        Tree piece;
        if (length == 0) {
            return piece;
        }
        if (detail::cutWithinPiece(tree, offset, length, encoding, piece)) {
            detail::mergeAt(tree, offset, leafBytes);
            return piece;
        }
        auto [before, rest] = detail::split(std::move(tree), offset, encoding);
        auto [middle, after] = detail::split(std::move(rest), length, encoding);
        tree = detail::concat(std::move(before), std::move(after), leafBytes);
        return std::move(middle);
    }

    void put(std::size_t offset, Tree piece) {
        if (piece.empty()) {
            return;
        }
        const detail::Node* one = piece.root();
        if (one->left == nullptr && one->right == nullptr) {
            // Onto the piece before it when the bytes follow on in one
            // buffer, as when undo puts a cut byte back; and the piece after
            // it may follow on too.
            const std::size_t end = offset + piece.size();
            if (!detail::extendPiece(tree, offset, one->data, one->piece, one->buffer, leafBytes)) {
                detail::insertPiece(tree, offset, std::move(piece), encoding);
            }
            detail::mergeAt(tree, end, leafBytes);
            return;
        }
        auto [before, after] = detail::split(std::move(tree), offset, encoding);
        tree = detail::concat(detail::concat(std::move(before), std::move(piece), leafBytes),
                              std::move(after), leafBytes);
    }

    void insert(std::size_t offset, std::string_view bytes) {
        if (bytes.empty()) {
            return;
        }
        const AddBuffer::Span span = added->append(bytes, nextBuffer);
        // Typing after what was typed last grows that piece, with no new node.
        if (bytes.size() <= leafBytes &&
            detail::extendPiece(tree, offset, span.data,
                                detail::summarize(span.data, bytes.size(), encoding), span.buffer,
                                leafBytes)) {
            return;
        }
        put(offset, detail::build(span.data, bytes.size(), span.buffer, leafBytes, encoding));
    }

    Change swap(Step& step) {
        const Change change{step.offset, step.inTree, step.held.size()};
        if (step.conversion) {
            std::swap(tree, step.held);
            std::swap(encoding, step.other);
        } else {
            Tree removed = cut(step.offset, step.inTree);
            put(step.offset, std::move(step.held));
            step.held = std::move(removed);
        }
        step.inTree = change.inserted;
        return change;
    }

    Step& newStep(EditKind kind) {
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(applied), steps.end());
        steps.emplace_back();
        ++applied;
        steps.back().kind = kind;
        steps.back().serial = newSerial();
        steps.back().joined = grouping > 0 && groupHasStep;
        groupHasStep = grouping > 0;
        return steps.back();
    }
};

namespace {

// The counts a change is measured against: taken before it.
struct Counts {
    std::size_t chars = 0;
    std::size_t lines = 0;
};

Counts countsOf(const Document& doc) {
    return {doc.charCount(), doc.lineCount()};
}

// What a change of bytes is in lines and characters, from the text after it
// and the counts before it: what came is read off the text, what went is the
// rest of the difference.
Change described(const Document& doc, Change change, Counts before) {
    const Document::LineAndChar start = doc.lineAndCharOf(change.offset);
    const Document::LineAndChar end =
        change.inserted == 0 ? start : doc.lineAndCharOf(change.offset + change.inserted);
    change.line = start.line;
    change.character = start.character;
    change.charsInserted = end.character - start.character;
    change.breaksInserted = end.line - start.line;
    change.charsRemoved = before.chars + change.charsInserted - doc.charCount();
    change.breaksRemoved = before.lines + change.breaksInserted - doc.lineCount();
    return change;
}

}  // namespace

Document::Document() : Document(kLeafBytes) {}

Document::Document(std::size_t leafBytes) : d_(std::make_unique<Impl>(leafBytes)) {}

Document::~Document() = default;

void Document::setText(std::string&& bytes) {
    setText(std::make_shared<const std::string>(std::move(bytes)));
}

void Document::setText(SharedBytes bytes) {
    if (!bytes) {
        bytes = std::make_shared<const std::string>();
    }
    const std::size_t before = size();
    const Counts counts = countsOf(*this);
    d_->steps.clear();
    d_->applied = 0;
    d_->open = false;
    d_->grouping = 0;
    d_->tree = Tree();
    d_->added = std::make_shared<AddBuffer>();
    d_->converted.clear();
    d_->original = std::move(bytes);
    d_->setSerial = newSerial();
    d_->encoding = chooseEncoding(*d_->original);
    d_->tree =
        detail::build(d_->original->data(), d_->original->size(), 0, d_->leafBytes, d_->encoding);
    d_->notify(described(*this, {0, before, size()}, counts));
}

std::string Document::text() const {
    std::string out;
    out.reserve(size());
    detail::forEachPiece(d_->tree.root(), 0, size(),
                         [&](const char* data, std::size_t n) { out.append(data, n); });
    return out;
}

std::string Document::slice(std::size_t from, std::size_t to) const {
    std::string out;
    to = std::min(to, size());
    if (from < to) {
        out.reserve(to - from);
        detail::forEachPiece(d_->tree.root(), from, to,
                             [&](const char* data, std::size_t n) { out.append(data, n); });
    }
    return out;
}

void Document::forEachChunk(std::size_t from, std::size_t to,
                            const std::function<void(std::string_view)>& chunk) const {
    detail::forEachPiece(d_->tree.root(), from, std::min(to, size()),
                         [&](const char* data, std::size_t n) {
                             chunk({data, n});
                         });
}

std::size_t Document::size() const {
    return d_->tree.size();
}

char Document::byteAt(std::size_t offset) const {
    return detail::byteAt(d_->tree, offset);
}

bool Document::isExactly(const SharedBytes& bytes) const {
    if (!bytes) {
        return false;
    }
    // Every step undone means the bytes as set, whatever happened between.
    if (bytes == d_->original && d_->applied == 0) {
        return true;
    }
    if (d_->knownState == d_->state() && d_->knownSame.lock() == bytes) {
        return true;
    }
    if (!equals(*bytes)) {
        return false;
    }
    d_->knownSame = bytes;
    d_->knownState = d_->state();
    return true;
}

bool Document::equals(std::string_view bytes) const {
    if (bytes.size() != size()) {
        return false;
    }
    bool same = true;
    std::size_t at = 0;
    detail::forEachPiece(d_->tree.root(), 0, size(), [&](const char* data, std::size_t n) {
        // A piece that still lies where it came from in those very bytes (the
        // loaded buffer after edits that cancel out) needs no comparing.
        if (same && data != bytes.data() + at && std::memcmp(data, bytes.data() + at, n) != 0) {
            same = false;
        }
        at += n;
    });
    return same;
}

Document::Snapshot::Snapshot() {
    static const auto none = std::make_shared<const Data>();
    d_ = none;
}

Document::Snapshot::Snapshot(SharedBytes bytes) {
    auto data = std::make_shared<Data>();
    if (bytes && !bytes->empty()) {
        data->pieces.push_back(*bytes);
        data->size = bytes->size();
    }
    data->keep.push_back(std::move(bytes));
    d_ = std::move(data);
}

Document::Snapshot::Snapshot(std::shared_ptr<const Data> data) : d_(std::move(data)) {}

std::size_t Document::Snapshot::size() const {
    return d_->size;
}

const std::vector<std::string_view>& Document::Snapshot::pieces() const {
    const Data& d = *d_;
    std::call_once(d.listed, [&d] {
        if (!d.tree.empty()) {
            d.pieces = d.list(0, d.size);
        }
    });
    return d.pieces;
}

std::vector<std::string_view> Document::Snapshot::pieces(std::size_t from, std::size_t to) const {
    return d_->list(from, to);
}

std::string Document::Snapshot::text() const {
    std::string out;
    out.reserve(size());
    d_->walk(0, size(), [&](const char* data, std::size_t n) { out.append(data, n); });
    return out;
}

bool Document::Snapshot::equals(std::string_view bytes) const {
    if (bytes.size() != size()) {
        return false;
    }
    bool same = true;
    std::size_t at = 0;
    d_->walk(0, size(), [&](const char* data, std::size_t n) {
        if (same && data != bytes.data() + at && std::memcmp(data, bytes.data() + at, n) != 0) {
            same = false;
        }
        at += n;
    });
    return same;
}

Document::Snapshot Document::snapshot() const {
    return snapshot(0, size());
}

Document::Snapshot Document::snapshot(std::size_t from, std::size_t to) const {
    to = std::min(to, size());
    from = std::min(from, to);
    auto data = std::make_shared<Snapshot::Data>();
    // The whole tree, shared: O(1), and the range's pieces are listed only
    // when someone reads them.
    if (from < to) {
        data->tree = d_->tree;
    }
    data->from = from;
    data->size = to - from;
    // Only the whole text is the document's state; a part of it is compared.
    data->state = from == 0 && to == size() ? d_->state() : 0;
    data->keep.push_back(d_->original);
    data->keep.insert(data->keep.end(), d_->converted.begin(), d_->converted.end());
    data->keep.push_back(d_->added);
    return Snapshot(std::move(data));
}

bool Document::isExactly(const Snapshot& saved) const {
    const Snapshot::Data& s = *saved.d_;
    if (s.size != size()) {
        return false;
    }
    if (s.state == d_->state() || (s.from == 0 && s.tree.root() == d_->tree.root())) {
        return true;
    }
    const std::vector<std::string_view>& pieces = saved.pieces();
    bool same = true;
    std::size_t piece = 0;
    std::size_t within = 0;
    detail::forEachPiece(d_->tree.root(), 0, size(), [&](const char* data, std::size_t n) {
        while (same && n > 0) {
            const std::string_view theirs = pieces[piece];
            const std::size_t run = std::min(n, theirs.size() - within);
            // Bytes that lie where they lay then are the same bytes.
            if (data != theirs.data() + within &&
                std::memcmp(data, theirs.data() + within, run) != 0) {
                same = false;
            }
            data += run;
            n -= run;
            within += run;
            if (within == theirs.size()) {
                ++piece;
                within = 0;
            }
        }
    });
    return same;
}

Encoding Document::encoding() const {
    return d_->encoding;
}

void Document::convertToUtf8() {
    if (d_->encoding == Encoding::Utf8) {
        return;
    }
    auto utf8 = std::make_shared<std::string>();
    utf8->reserve(size() + size() / 8);
    forEachChunk(0, size(),
                 [&](std::string_view chunk) { detail::appendUtf8From1252(chunk, *utf8); });
    const std::size_t before = size();
    const Counts counts = countsOf(*this);
    Tree converted =
        detail::build(utf8->data(), utf8->size(), d_->newBufferId(), d_->leafBytes, Encoding::Utf8);
    d_->converted.push_back(std::move(utf8));
    Step& step = d_->newStep(EditKind::Single);
    step.offset = 0;
    step.conversion = true;
    step.other = Encoding::Windows1252;
    step.held = std::move(d_->tree);
    d_->tree = std::move(converted);
    d_->encoding = Encoding::Utf8;
    step.inTree = size();
    d_->open = false;
    d_->notify(described(*this, {0, before, size()}, counts));
}

std::size_t Document::lineCount() const {
    return d_->tree.summary().breaks + 1;
}

std::size_t Document::lineStart(std::size_t line) const {
    line = std::min(line, lineCount() - 1);
    if (line == 0) {
        return 0;
    }
    const detail::BreakAt b = detail::findBreak(d_->tree, line);
    const bool crlf = d_->tree.size() > b.offset && byteAt(b.offset) == '\r' && b.next == '\n';
    return b.offset + (crlf ? 2 : 1);
}

std::size_t Document::lineEnd(std::size_t line) const {
    if (line + 1 >= lineCount()) {
        return size();
    }
    return detail::findBreak(d_->tree, line + 1).offset;
}

std::size_t Document::lineOf(std::size_t offset) const {
    return lineAndCharOf(offset).line;
}

Document::LineAndChar Document::lineAndCharOf(std::size_t offset) const {
    offset = std::min(offset, size());
    const detail::Position at = detail::positionOf(d_->tree, offset, d_->encoding);
    // Between the CR and the LF of a pair, the break has not ended yet.
    return {at.before.breaks - (at.before.lastCr && at.next == '\n' ? 1 : 0), at.before.chars};
}

std::size_t Document::lineLength(std::size_t line) const {
    return charOf(lineEnd(line)) - charOf(lineStart(line));
}

std::size_t Document::longestLine() const {
    return d_->tree.summary().longest();
}

std::size_t Document::charCount() const {
    return d_->tree.summary().chars;
}

std::size_t Document::charOf(std::size_t offset) const {
    return detail::positionOf(d_->tree, std::min(offset, size()), d_->encoding).before.chars;
}

std::size_t Document::offsetOfChar(std::size_t character) const {
    if (character >= charCount()) {
        return size();
    }
    return detail::findChar(d_->tree, character, d_->encoding);
}

std::size_t Document::columnOf(std::size_t offset) const {
    return charOf(offset) - charOf(lineStart(lineOf(offset)));
}

std::size_t Document::offsetOf(std::size_t line, std::size_t column) const {
    const std::size_t start = lineStart(line);
    const std::size_t end = lineEnd(line);
    return std::min(offsetOfChar(charOf(start) + column), end);
}

void Document::replace(std::size_t offset, std::size_t removed, std::string_view bytes,
                       EditKind kind) {
    Impl& d = *d_;
    offset = std::min(offset, size());
    removed = std::min(removed, size() - offset);
    if (removed == 0 && bytes.empty()) {
        return;
    }
    const Counts counts = countsOf(*this);
    Step* last = d.open && d.applied == d.steps.size() ? &d.steps.back() : nullptr;
    if (kind == EditKind::Typing && last && last->kind == EditKind::Typing && removed == 0 &&
        offset == last->offset + last->inTree) {
        d.insert(offset, bytes);
        last->inTree += bytes.size();
        last->serial = newSerial();
    } else if (kind == EditKind::Deleting && last && last->kind == EditKind::Deleting &&
               bytes.empty() && last->inTree == 0 &&
               (offset + removed == last->offset || offset == last->offset)) {
        Tree cut = d.cut(offset, removed);
        if (offset + removed == last->offset) {
            last->held = detail::concat(std::move(cut), std::move(last->held), d.leafBytes);
            last->offset = offset;
        } else {
            last->held = detail::concat(std::move(last->held), std::move(cut), d.leafBytes);
        }
        last->serial = newSerial();
    } else {
        Step& step = d.newStep(kind);
        step.offset = offset;
        step.held = d.cut(offset, removed);
        d.insert(offset, bytes);
        step.inTree = bytes.size();
    }
    d.open = kind != EditKind::Single;
    d.notify(described(*this, {offset, removed, bytes.size()}, counts));
}

void Document::breakUndoRun() {
    d_->open = false;
}

void Document::beginStep() {
    if (d_->grouping++ == 0) {
        d_->groupHasStep = false;
        d_->open = false;  // an earlier run is not part of it
    }
}

void Document::endStep() {
    if (d_->grouping > 0 && --d_->grouping == 0) {
        d_->open = false;  // nor is a later one
    }
}

bool Document::canUndo() const {
    return d_->applied > 0;
}

bool Document::canRedo() const {
    return d_->applied < d_->steps.size();
}

std::vector<Change> Document::undo() {
    if (!canUndo()) {
        return {};
    }
    d_->open = false;
    d_->grouping = 0;
    std::vector<Change> changes;
    do {
        const Counts counts = countsOf(*this);
        changes.push_back(described(*this, d_->swap(d_->steps[--d_->applied]), counts));
        d_->notify(changes.back());
    } while (d_->applied > 0 && d_->steps[d_->applied].joined);
    return changes;
}

std::vector<Change> Document::redo() {
    if (!canRedo()) {
        return {};
    }
    d_->open = false;
    d_->grouping = 0;
    std::vector<Change> changes;
    do {
        const Counts counts = countsOf(*this);
        changes.push_back(described(*this, d_->swap(d_->steps[d_->applied++]), counts));
        d_->notify(changes.back());
    } while (d_->applied < d_->steps.size() && d_->steps[d_->applied].joined);
    return changes;
}

std::size_t Document::addListener(Listener listener) {
    const std::size_t id = d_->nextListener++;
    d_->listeners.emplace_back(id, std::move(listener));
    return id;
}

void Document::removeListener(std::size_t id) {
    auto& listeners = d_->listeners;
    for (auto& entry : listeners) {
        if (entry.first == id) {
            entry.second = nullptr;
        }
    }
    if (d_->notifying == 0) {
        std::erase_if(listeners, [](const auto& entry) { return !entry.second; });
    }
}

std::string Document::verify() const {
    std::string error = detail::verify(d_->tree, d_->leafBytes, d_->encoding, true);
    if (!d_->steps.empty() && d_->steps.front().joined) {
        error = "the first undo step is joined to nothing";
    }
    for (std::size_t i = 0; i < d_->steps.size() && error.empty(); ++i) {
        error = detail::verify(d_->steps[i].held, d_->leafBytes, d_->encoding, false);
        if (!error.empty()) {
            error = "undo step " + std::to_string(i) + ": " + error;
        }
    }
    return error;
}

}  // namespace text
