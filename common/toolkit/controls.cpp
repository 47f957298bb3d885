/*
 * Gives Qt widgets properties in byte strings, twips and packed integer colours, converting on the
 * way in and out. Text put into a TextBox by a program or from the clipboard goes through
 * replaceWith, while an edit about to be made passes beforeEdit; both drop an edit that would
 * change nothing, and admits may first convert the document to UTF-8. Colours are kept as integers
 * and resolved again in applyColors, so system colours can follow a new palette. The text controls
 * offer their keys to the window's Form before handling them.
 */
#include "toolkit/controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QResizeEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "text/charset.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

namespace toolkit {

namespace {

// Gives the caption as it is read out. Doubled ampersands are parked on a placeholder while the
// single ones are removed, then come back as one: "Cu&t && Paste" becomes "Cut & Paste". Removing
// the single ones first would lose the literal ampersand too.
QString withoutAccessKeys(QString caption) {
    caption.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    caption.remove(QLatin1Char('&'));
    caption.replace(QChar(0xE000), QLatin1Char('&'));
    return caption;
}

// A menu shortcut belongs to the menu, also in a text box with its own
// binding for the key; a disabled item's key does nothing at all.
bool takeMenuKey(QWidget* box, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    // Without a Form for its window there is no menu to ask, and the box treats the key as its
    // own.
    auto* form = qobject_cast<Form*>(box->window());
    if (!form) {
        return false;
    }
    const Form::MenuKey key = form->menuKey(static_cast<QKeyEvent*>(event));
    if (key == Form::MenuKey::None) {
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride && key == Form::MenuKey::Enabled) {
        event->ignore();  // the shortcut map, and so the menu, gets the key
    } else {
        event->accept();  // a disabled item's key comes as a KeyPress and dies here
    }
    // True tells the caller's event() to stop here, so the base class never sees the key, whether
    // the event was accepted or ignored.
    return true;
}

// Positions as the control's properties give them.
int clampedInt(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

// A negative height is refused and the widget left alone; otherwise only the height changes, the
// width being passed back as it is.
bool setTwipsHeight(QWidget* widget, double value) {
    if (value < 0) {
        return false;
    }
    widget->resize(widget->width(), twips::toPixels(value, widget));
    return true;
}

bool setTwipsWidth(QWidget* widget, double value) {
    if (value < 0) {
        return false;
    }
    widget->resize(twips::toPixels(value, widget), widget->height());
    return true;
}

// Enter anywhere in the window presses its default button, though the window
// is no QDialog.
class DefaultButtonFilter : public QObject {
public:
    // The button is also the parent, so the filter is deleted with it and button_ cannot dangle.
    explicit DefaultButtonFilter(CommandButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // As a filter on the application this sees the events of every object in the main thread,
        // so the cheapest test comes first. A key press also passes through the native window
        // object, which is no widget; taking it there would lose the widget that has the focus.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries KeypadModifier, which is masked out so that it counts as
        // plain; with Shift, Ctrl or Alt the key goes on to the widget.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        // A multi-line text box of such a window takes a new line with Shift+Enter only.
        if (widget->window() != button_->window() || !button_->isVisible() ||
            !button_->isEnabled()) {
            return false;
        }
        // Enter on a focused push button clicks that button rather than the default one.
        auto* other = qobject_cast<QPushButton*>(widget);
        (other ? other : button_)->click();
        return true;
    }

private:
    CommandButton* button_;
};

}  // namespace

// ---- colours

namespace colors {

// The top bit marks a system colour, whose low byte picks a palette role: 0x80000005 gives Base,
// and a number not listed gives Text. Without that bit the value is packed with red lowest, so 255
// is pure red and 65280 pure green.
QColor toQColor(int32_t color) {
    const auto value = static_cast<uint32_t>(color);
    if (value & 0x80000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFFu) {
            case 1:
            case 4:
            case 12:
                return palette.color(QPalette::Window);
            case 2:
            case 13:
                return palette.color(QPalette::Highlight);
            case 5:
                return palette.color(QPalette::Base);
            case 6:
            case 21:
                return palette.color(QPalette::Shadow);
            case 7:
                return palette.color(QPalette::WindowText);
            case 9:
            case 14:
                return palette.color(QPalette::HighlightedText);
            case 0:
            case 15:
                return palette.color(QPalette::Button);
            case 16:
                return palette.color(QPalette::Dark);
            case 17:
                return palette.color(QPalette::Disabled, QPalette::Text);
            case 18:
                return palette.color(QPalette::ButtonText);
            case 20:
                return palette.color(QPalette::Light);
            case 22:
                return palette.color(QPalette::Midlight);
            case 23:
                return palette.color(QPalette::ToolTipText);
            case 24:
                return palette.color(QPalette::ToolTipBase);
            default:
                return palette.color(QPalette::Text);
        }
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The inverse of the packed form above: red 255, green 128, blue 0 gives 255 + 256 * 128 = 33023.
// The largest result is 16777215, so it never has the top bit and never reads back as a system
// colour. Alpha is dropped.
int32_t fromQColor(const QColor& color) {
    return color.red() + 256 * color.green() + 65536 * color.blue();
}

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. The channels are made
// linear before they are weighted, since sRGB values are not proportional to light.
double luminance(const QColor& color) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

}  // namespace

// The order of the two colours does not matter. Equal colours give 1, and black with white gives
// 1.05 / 0.05 = 21, the largest ratio.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Keeps the text colour if it reaches 4.5 against the background, else takes black or white,
// whichever contrasts more. The ratios of black and white to one background multiply to 21, so the
// better of them is at least the square root of 21, about 4.58, and the fallback always passes the
// same test.
QColor readableOn(const QColor& text, const QColor& background) {
    if (contrastRatio(text, background) >= 4.5) {
        return text;
    }
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

}  // namespace colors

// ---- TextBox

TextBox::TextBox(QWidget* parent) : TextView(parent) {
    // Without tracking, Qt sends mouse moves only while a button is down, and MouseMove would be
    // silent on a plain hover.
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    // While setText runs, the view's own signals are held back here; textSet then emits Change
    // once for the whole replacement.
    connect(this, &TextView::changed, this, [this] {
        if (!settingText_) {
            emit Change();
        }
    });
    // Sets no new value: it runs applyColors so that the palette matches the initial colours.
    setForeColor(foreColor_);
}

std::string TextBox::Text() const {
    return document().text();
}

void TextBox::setText(std::string bytes) {
    // Setting the text it already has is no change: no Change signal, and TextView is not touched.
    if (document().equals(bytes)) {
        return;
    }
    settingText_ = true;
    TextView::setText(std::move(bytes));
    textSet();
}

void TextBox::setText(text::SharedBytes bytes) {
    // A null buffer stands for empty text, here as in TextIs.
    if (!bytes) {
        setText(std::string());
        return;
    }
    if (document().isExactly(bytes)) {
        return;
    }
    settingText_ = true;
    TextView::setText(std::move(bytes));
    textSet();
}

// The flag is cleared before the signal, so that edits made by a handler of Change are reported in
// their turn.
void TextBox::textSet() {
    settingText_ = false;
    emit Change();
}

// The pieces are views into the document's storage, in text order, and own nothing; the caller
// must be done with them before the text changes.
std::vector<std::string_view> TextBox::TextPieces() const {
    std::vector<std::string_view> pieces;
    document().forEachChunk(0, document().size(), [&](std::string_view chunk) {
        // Leaves cut from one buffer lie side by side: one piece, one write.
        if (!pieces.empty() && pieces.back().data() + pieces.back().size() == chunk.data()) {
            // A chunk of 40 bytes at address 100 followed by one at 140 becomes a single view of
            // 80 bytes if the second is 40 long too.
            pieces.back() =
                std::string_view(pieces.back().data(), pieces.back().size() + chunk.size());
        } else {
            pieces.push_back(chunk);
        }
    });
    return pieces;
}

bool TextBox::TextIsEmpty() const {
    return document().empty();
}

bool TextBox::TextIs(const text::SharedBytes& bytes) const {
    return bytes ? document().isExactly(bytes) : document().empty();
}

text::Document::Snapshot TextBox::TextSnapshot() const {
    return document().snapshot();
}

bool TextBox::TextIs(const text::Document::Snapshot& snapshot) const {
    return document().isExactly(snapshot);
}

double TextBox::Height() const {
    return twips::fromPixels(height(), this);
}

bool TextBox::setHeight(double value) {
    return setTwipsHeight(this, value);
}

double TextBox::Width() const {
    return twips::fromPixels(width(), this);
}

bool TextBox::setWidth(double value) {
    return setTwipsWidth(this, value);
}

std::string TextBox::SelText() const {
    return selectedBytes();
}

// Takes bytes meant to be in the document's own set. In a UTF-8 document malformed bytes are
// decoded and encoded again, so that what goes in is the encoder's output and not the broken
// sequence.
void TextBox::setSelText(const std::string& bytes) {
    const text::Encoding encoding = document().encoding();
    if (encoding == text::Encoding::Windows1252 || text::isValidUtf8(bytes)) {
        replaceWith(bytes);  // every byte is a character of the set as it stands
        return;
    }
    replaceWith(text::encode(encoding, text::decode(encoding, bytes)));
}

// Bytes in another set are decoded first, and insertDecoded may then ask to convert the document.
// A charset name that is not known is treated as the document's own.
void TextBox::setSelText(const std::string& bytes, const std::string& charset) {
    text::Encoding from;
    if (!TextCodec::encodingOfCharset(charset, from) || from == document().encoding()) {
        setSelText(bytes);  // the document's own set, or one taken for it
    } else {
        insertDecoded(text::decode(from, bytes));
    }
}

// The selection counts characters and a Stretch takes byte offsets, hence the two conversions,
// made on the same document the snapshot is taken of.
text::Stretch TextBox::SelStretch() const {
    return text::Stretch(document().snapshot(), document().offsetOfChar(selectionStart()),
                         document().offsetOfChar(selectionEnd()));
}

std::string TextBox::Charset() const {
    return TextCodec::charsetName(document().encoding());
}

void TextBox::insertDecoded(std::u16string_view characters) {
    if (!admits(characters)) {
        return;
    }
    // The encoding must be read after admits, which may just have changed it to UTF-8.
    replaceWith(text::encode(document().encoding(), characters));
}

// Whether the characters from start to end already have exactly these bytes. An empty range is
// never a match, so plain insertions go ahead.
bool TextBox::replacesWithItself(std::size_t start, std::size_t end,
                                 const std::string& bytes) const {
    // Short selections only: nothing per keystroke may grow with the text.
    if (end <= start || end - start > 256 || bytes.size() > 1024) {
        return false;
    }
    const text::Document& doc = document();
    return doc.slice(doc.offsetOfChar(start), doc.offsetOfChar(end)) == bytes;
}

// The way in for text set by a program or pasted as bytes. Both early returns leave the document
// alone, so neither makes an edit: the first only moves the caret to where a real replacement
// would have left it, the second has nothing to insert and nothing to delete.
void TextBox::replaceWith(const std::string& bytes) {
    if (replacesWithItself(selectionStart(), selectionEnd(), bytes)) {
        setCaretPosition(selectionEnd());  // the same characters put over themselves
        return;
    }
    if (bytes.empty() && !hasSelection()) {
        return;
    }
    replaceSelection(bytes, text::EditKind::Single);
}

int TextBox::SelStart() const {
    return clampedInt(selectionStart());
}

// Out-of-range positions go to the nearest end: -5 becomes 0, and 50 in a text of 10 characters
// becomes 10.
void TextBox::setSelStart(int start) {
    setCaretPosition(static_cast<std::size_t>(std::clamp(start, 0, TextLength())));
}

int TextBox::SelLength() const {
    return clampedInt(selectionLength());
}

// Selects from the current start, cut off at the end of the text: start 8 and length 5 in 10
// characters select 8 to 10. Zero or a negative length leaves an empty selection at the start.
void TextBox::setSelLength(int length) {
    const std::size_t start = selectionStart();
    const std::size_t end =
        length > 0 ? std::min(start + static_cast<std::size_t>(length), document().charCount())
                   : start;
    setSelection(start, end);
}

int TextBox::TextLength() const {
    return clampedInt(document().charCount());
}

std::string TextBox::FontName() const {
    return TextCodec::fromQString(font().family());
}

bool TextBox::setFontName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    QFont changed = font();
    changed.setFamily(TextCodec::toQString(name));
    setFont(changed);
    return true;
}

double TextBox::FontSize() const {
    return font().pointSizeF();
}

bool TextBox::setFontSize(double points) {
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(points > 0)) {
        return false;
    }
    QFont changed = font();
    changed.setPointSizeF(points);
    setFont(changed);
    return true;
}

bool TextBox::FontBold() const {
    return font().bold();
}

void TextBox::setFontBold(bool bold) {
    QFont changed = font();
    changed.setBold(bold);
    setFont(changed);
}

bool TextBox::FontItalic() const {
    return font().italic();
}

void TextBox::setFontItalic(bool italic) {
    QFont changed = font();
    changed.setItalic(italic);
    setFont(changed);
}

int32_t TextBox::ForeColor() const {
    return foreColor_;
}

void TextBox::setForeColor(int32_t color) {
    foreColor_ = color;
    applyColors();
}

int32_t TextBox::BackColor() const {
    return backColor_;
}

void TextBox::setBackColor(int32_t color) {
    backColor_ = color;
    applyColors();
}

// Resolves both stored colours against the current palette, so it must run again whenever either
// colour or the application's palette changes.
void TextBox::applyColors() {
    const QColor back = colors::toQColor(backColor_);
    QColor fore = colors::toQColor(foreColor_);
    // A system text colour suits the system background, not one the program fixed: a dark scheme's
    // white text on a fixed white box would vanish, and turns black here. A text colour the
    // program chose itself is left as it is.
    if (colors::isSystem(foreColor_) && !colors::isSystem(backColor_)) {
        fore = colors::readableOn(fore, back);
    }
    QPalette changed = palette();
    changed.setColor(QPalette::Text, fore);
    changed.setColor(QPalette::Base, back);
    setPalette(changed);
}

// Lines wrap exactly when there is no horizontal bar, as wrapped lines have nothing to scroll
// sideways to. A bar that is allowed shows only when needed.
void TextBox::setScrollBars(ScrollBars bars) {
    const bool horizontal = bars == ScrollBars::Horizontal || bars == ScrollBars::Both;
    const bool vertical = bars == ScrollBars::Vertical || bars == ScrollBars::Both;
    setWrapping(!horizontal);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool TextBox::WrapsLines() const {
    return wrapping();
}

QString TextBox::ShownText() const {
    return textBetween(0, document().charCount());
}

// Whether these characters can go into the document, converting it first if the user agrees. On
// true the encoding may have changed, so callers must encode afterwards; on false nothing has.
bool TextBox::admits(std::u16string_view shown) {
    if (document().encoding() == text::Encoding::Utf8) {
        return true;
    }
    std::size_t at = 0;
    // Stops at the first character Windows-1252 cannot hold; that one is named in the question,
    // and one question covers all the rest.
    while (at < shown.size() && text::charset::to1252(shown[at]) >= 0) {
        ++at;
    }
    if (at == shown.size()) {
        return true;
    }
    // A character beyond U+FFFF takes two UTF-16 units, and both are needed to show it in the
    // prompt.
    const bool pair = at + 1 < shown.size() && shown[at] >= 0xD800 && shown[at] <= 0xDBFF &&
                      shown[at + 1] >= 0xDC00 && shown[at + 1] <= 0xDFFF;
    std::string character = text::encode(text::Encoding::Utf8, shown.substr(at, pair ? 2 : 1));
    if (character.empty()) {
        character = "\uFFFD";  // half a surrogate pair, which goes in as that
    }
    // Windows-1252 is the one set short of anything.
    const std::string prompt =
        "This document uses the Windows-1252 character set, which has no \u201C" + character +
        "\u201D. Convert the document to UTF-8?";
    // With no handler to ask, the answer is no and the edit is refused.
    if (!askConvertToUtf8 || !askConvertToUtf8(prompt)) {
        return false;
    }
    // An undo step of its own, before the edit's.
    editableDocument().convertToUtf8();
    return true;
}

// Settles the bytes of a pending edit. Text that does not fit goes through admits, is cleaned of
// half surrogates and encoded anew; false means the edit is not to be made.
bool TextBox::beforeEdit(Edit& edit) {
    if (!edit.fits) {
        if (!admits(std::u16string_view(reinterpret_cast<const char16_t*>(edit.text.constData()),
                                        static_cast<std::size_t>(edit.text.size())))) {
            return false;
        }
        QString text = edit.text;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Half a surrogate pair is no character in any set.
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                // Steps over the second half of a valid pair, which the next round would otherwise
                // take for a lone surrogate.
                ++i;
            } else if (text[i].isSurrogate()) {
                text[i] = QChar(QChar::ReplacementCharacter);
            }
        }
        // Encoded again because admits may have changed the document's set since the edit was
        // prepared; fits is brought up to date with it.
        edit.bytes = encodeShown(text, &edit.fits);
    }
    // Checked only now, as the comparison needs the final bytes in the document's current
    // encoding.
    if (replacesWithItself(edit.start, edit.end, edit.bytes)) {
        setCaretPosition(edit.end);  // the same characters typed over themselves
        return false;
    }
    return edit.fits;
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    // Alt with a key is a menu's access key or nothing: it never types. Ctrl+Alt
    // stays, as some keyboards type characters with it.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
        !event->text().isEmpty() && event->text().front().isPrint()) {
        // Ignored rather than dropped, so Qt can still offer the key to the parent widgets.
        event->ignore();
        return;
    }
    TextView::keyPressEvent(event);
}

void TextBox::mouseMoveEvent(QMouseEvent* event) {
    // After the text box's own handling, so a drag has already moved the selection.
    TextView::mouseMoveEvent(event);
    emit MouseMove();
}

bool TextBox::event(QEvent* event) {
    // Comes before the base class, whose own key bindings would otherwise win over the menu's
    // shortcuts.
    if (takeMenuKey(this, event)) {
        return true;
    }
    if (event->type() == QEvent::ApplicationPaletteChange) {
        // System colours follow the new scheme.
        const bool handled = TextView::event(event);
        // After the base class has handled the change, so that the colours are looked up and set
        // last.
        applyColors();
        return handled;
    }
    return TextView::event(event);
}

// Tells whether the box may use a key binding, by asking the Form about a key press made up from
// its first combination. It may not if a menu item has the key, even a disabled one.
bool TextBox::keepsKey(const QKeySequence& key) const {
    const auto* form = qobject_cast<const Form*>(window());
    if (!form || key.isEmpty()) {
        return true;
    }
    const QKeyCombination combination = key[0];
    const QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    return form->menuKey(&press) == Form::MenuKey::None;
}

TextView::Flavours TextBox::flavours() const {
    return {TextCodec::formats(),
            [encoding = document().encoding()](const QString& format, QMetaType type,
                                               const std::vector<std::string_view>& bytes) {
                return TextCodec::flavour(format, type, bytes, encoding);
            }};
}

bool TextBox::canInsertFromMimeData(const QMimeData* source) const {
    return source &&
           (source->hasFormat(QString::fromLatin1(TextCodec::BytesMimeType)) || source->hasText());
}

// The application's own formats are tried first, as they carry bytes with their charset; plain
// text is the fallback and goes in as characters.
void TextBox::insertFromMimeData(const QMimeData* source) {
    try {
        std::string bytes;
        text::Encoding from;
        if (TextCodec::fromMimeData(*source, bytes, from)) {
            setSelText(bytes, TextCodec::charsetName(from));
            return;
        }
        if (source->hasText()) {
            insertText(source->text(), text::EditKind::Single);
        }
    } catch (const std::bad_alloc&) {
        outOfMemory(tr("There is not enough memory to paste this text."));
    }
}

void TextBox::outOfMemory(const QString& message) {
    if (tellOutOfMemory) {
        tellOutOfMemory(message.toStdString());
    } else {
        TextView::outOfMemory(message);
    }
}

// ---- TextField

TextField::TextField(QWidget* parent) : QLineEdit(parent) {}

std::string TextField::Text() const {
    return TextCodec::fromQString(text());
}

void TextField::setText(const std::string& text) {
    QLineEdit::setText(TextCodec::toQString(text));
}

bool TextField::event(QEvent* event) {
    if (takeMenuKey(this, event)) {
        return true;
    }
    return QLineEdit::event(event);
}

// ---- Label

Label::Label(QWidget* parent) : QLabel(parent) {
    // Otherwise QLabel guesses the format, and a caption that looks like HTML would be rendered as
    // markup.
    setTextFormat(Qt::PlainText);
}

std::string Label::Caption() const {
    return TextCodec::fromQString(text());
}

void Label::setCaption(const std::string& caption) {
    const QString shown = TextCodec::toQString(caption);
    setText(shown);
    setAccessibleName(withoutAccessKeys(shown));
}

double Label::Height() const {
    return twips::fromPixels(height(), this);
}

bool Label::setHeight(double value) {
    return setTwipsHeight(this, value);
}

double Label::Width() const {
    return twips::fromPixels(width(), this);
}

bool Label::setWidth(double value) {
    return setTwipsWidth(this, value);
}

// The flag has to be set before applyColors, which does nothing without it. A label fills no
// background by default, so the colour would not show without the last call.
void Label::setBackColor(int32_t color) {
    backColor_ = color;
    backColorSet_ = true;
    applyColors();
    setAutoFillBackground(true);
}

void Label::applyColors() {
    // A label that was never given a colour keeps the palette it inherits, which follows a new
    // scheme by itself.
    if (!backColorSet_) {
        return;
    }
    const QColor back = colors::toQColor(backColor_);
    QColor fore = QApplication::palette().color(QPalette::WindowText);
    if (!colors::isSystem(backColor_)) {
        fore = colors::readableOn(fore, back);
    }
    QPalette changed = palette();
    changed.setColor(QPalette::Window, back);
    changed.setColor(QPalette::WindowText, fore);
    setPalette(changed);
}

bool Label::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyColors();  // system colours follow the new scheme
    }
    return handled;
}

// Style 1 is a plain box one pixel wide; any other value removes the frame.
void Label::setBorderStyle(int style) {
    if (style == 1) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

// ---- Frame, CommandButton, Line, Picture

Frame::Frame(QWidget* parent) : QGroupBox(parent) {}

void Frame::setCaption(const std::string& caption) {
    const QString shown = TextCodec::toQString(caption);
    setTitle(shown);
    setAccessibleName(withoutAccessKeys(shown));
}

CommandButton::CommandButton(QWidget* parent) : QPushButton(parent) {
    // In a dialog an auto-default button becomes the default one when it gets the focus; here only
    // setDefaultButton decides.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &CommandButton::Click);
}

void CommandButton::setCaption(const std::string& caption) {
    const QString shown = TextCodec::toQString(caption);
    setText(shown);
    setAccessibleName(withoutAccessKeys(shown));
}

void CommandButton::setDefaultButton(bool isDefault) {
    setDefault(isDefault);
    auto* filter = findChild<DefaultButtonFilter*>(QString(), Qt::FindDirectChildrenOnly);
    if (isDefault && !filter) {
        // Installed on the application because the key press goes to whichever widget has the
        // focus, not to the button.
        qApp->installEventFilter(new DefaultButtonFilter(this));
    } else if (!isDefault && filter) {
        delete filter;
    }
}

Line::Line(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

// Takes the ends in either order and draws along the longer side; a slanted line becomes
// horizontal or vertical. The frame is 2 pixels thick and starts 1 before the coordinate: from 10
// to 110 at height 50, in pixels, the geometry is 10, 49, 100, 2. A line of no length still gets 1
// pixel.
void Line::setEnds(double x1, double y1, double x2, double y2) {
    const int left = twips::toPixels(std::min(x1, x2), this);
    const int top = twips::toPixels(std::min(y1, y2), this);
    const int right = twips::toPixels(std::max(x1, x2), this);
    const int bottom = twips::toPixels(std::max(y1, y2), this);
    if (right - left >= bottom - top) {
        setFrameShape(QFrame::HLine);
        setGeometry(left, top - 1, std::max(1, right - left), 2);
    } else {
        setFrameShape(QFrame::VLine);
        setGeometry(left - 1, top, 2, std::max(1, bottom - top));
    }
}

// The pattern holds a %1 that is replaced by the size in pixels, giving one picture file for each
// size.
QIcon iconFromPictures(const QString& pattern) {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(pattern.arg(size), QSize(size, size));
    }
    return icon;
}

Picture::Picture(QWidget* parent) : QLabel(parent) {}

void Picture::setPicture(const QIcon& icon) {
    icon_ = icon;
    render();
}

void Picture::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    render();
}

void Picture::render() {
    // With no icon or no area there is nothing to draw, and any earlier picture is cleared.
    if (icon_.isNull() || size().isEmpty()) {
        clear();
        return;
    }
    // Drawn for the device pixels, so it stays sharp on high-resolution screens.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5 a label of 32 by 32 needs 48 by 48 device pixels.
    const QSize device = size() * ratio;
    QPixmap pixmap = icon_.pixmap(size(), ratio);
    // QIcon may return a pixmap smaller than asked for, as it does not enlarge its pictures.
    // Scaling stretches it to fill the label, even if that changes its proportions.
    if (pixmap.size() != device) {
        pixmap = pixmap.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Tells Qt that the pixmap is in device pixels; at a ratio of 1 it would be laid out 48 wide
    // in that label of 32.
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}

}  // namespace toolkit
