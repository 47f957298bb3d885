#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/document.h"
#include "text/stretch.h"
#include "toolkit/textcodec.h"
#include "toolkit/textview.h"

namespace toolkit {

// Colours are R + 256*G + 65536*B; a value with the high bit set names a system
// colour, 0x80000000 + its index (8 is the window text colour).
namespace colors {
inline constexpr int32_t WindowText = static_cast<int32_t>(0x80000008u);
inline constexpr int32_t ButtonFace = static_cast<int32_t>(0x8000000Fu);
QColor toQColor(int32_t color);
int32_t fromQColor(const QColor& color);
inline bool isSystem(int32_t color) {
    return (static_cast<uint32_t>(color) & 0x80000000u) != 0;
}
// The contrast ratio of two colours, 1 to 21, from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);
// A system colour on a background the program chose: the colour itself when it
// reads well there (a ratio of at least 4.5), else black or white, whichever
// contrasts more. A dark colour scheme must not leave white text on white.
QColor readableOn(const QColor& text, const QColor& background);
}  // namespace colors

// The multi-line text box. Text is a byte string with CR LF line ends; what the
// user sees is its decoding (UTF-8 when the text is valid UTF-8, Windows-1252
// otherwise) and what comes back is exactly the bytes set plus the user's edits.
class TextBox : public TextView {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent);

    // Setting replaces the whole text; Change runs before it returns, unless
    // the text set equals the text there. The bytes are moved in, or shared
    // with a caller that keeps them as loaded.
    std::string Text() const;
    void setText(std::string bytes);
    void setText(text::SharedBytes bytes);
    // The text as views of the document's own bytes, in order, valid until the
    // next change: for writing it out without a copy.
    std::vector<std::string_view> TextPieces() const;
    // Cheap at any size: safe on every keystroke.
    bool TextIsEmpty() const;
    // Whether the text is exactly `bytes`: O(1) while it still is the buffer
    // last set, a comparison only where edits made it differ.
    bool TextIs(const text::SharedBytes& bytes) const;
    // The text as it is now, kept without a copy; TextIs tells, in O(1) while
    // the text is in that state (after undo back to it too), whether it still
    // is that text.
    text::Document::Snapshot TextSnapshot() const;
    bool TextIs(const text::Document::Snapshot& snapshot) const;

    std::string Tag;  // free for the program

    bool Enabled() const { return isEnabled(); }

    double Height() const;
    bool setHeight(double twips);  // false when refused (negative)
    double Width() const;
    bool setWidth(double twips);

    // The selection, encoded like Text. Setting replaces the selection or
    // inserts at the caret; the bytes are read in the document's own
    // character set (in UTF-8, what is not UTF-8 goes in as U+FFFD).
    std::string SelText() const;
    void setSelText(const std::string& bytes);
    // Bytes in the character set `charset` (as Charset() names it; another
    // name stands for the document's own): they go in as the characters they
    // are there, so a copy and paste between documents of one set changes no
    // byte.
    void setSelText(const std::string& bytes, const std::string& charset);
    // The selection where it lies in a snapshot of the document: SelText
    // without a copy, for a clipboard that reads it only when asked.
    text::Stretch SelStretch() const;
    // "UTF-8" or "windows-1252".
    std::string Charset() const;
    // Positions and lengths count characters; a line end is one.
    int SelStart() const;
    void setSelStart(int start);  // the caret there, nothing selected; clamped to the text
    int SelLength() const;        // 0 = no selection
    void setSelLength(int length);
    int TextLength() const;

    // Asked, with the question to put, at an edit that the document's
    // character set cannot hold. True converts the document to UTF-8, as an
    // undo step of its own, and the edit goes in; false (or no one to ask)
    // leaves the edit out. A document never mixes two encodings.
    std::function<bool(const std::string& prompt)> askConvertToUtf8;
    // Told, with the message to show, when a copy or a paste could not get
    // the memory it needs; the text stays as it was.
    std::function<void(const std::string& message)> tellOutOfMemory;

    std::string FontName() const;
    bool setFontName(const std::string& name);
    double FontSize() const;
    bool setFontSize(double points);  // false when refused (not positive)
    bool FontBold() const;
    void setFontBold(bool bold);
    bool FontItalic() const;
    void setFontItalic(bool italic);
    int32_t ForeColor() const;
    void setForeColor(int32_t color);
    int32_t BackColor() const;
    void setBackColor(int32_t color);

    // Numbered as the control's property is. A horizontal bar keeps long
    // lines whole; without one they wrap.
    enum class ScrollBars { Neither = 0, Horizontal = 1, Vertical = 2, Both = 3 };
    void setScrollBars(ScrollBars bars);

signals:
    void Change();
    void MouseMove();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool beforeEdit(Edit& edit) override;
    bool keepsKey(const QKeySequence& key) const override;
    Flavours flavours() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void outOfMemory(const QString& message) override;

private:
    // The tests' way in (tests/support/textview_probe.h).
    friend struct TextViewProbe;
    bool WrapsLines() const;
    // What a person (or a screen reader) reads: the text as shown, every line
    // end a "\n". Linear in the text: not for the keystroke path.
    QString ShownText() const;

    void applyColors();
    // Whether characters may go in, asking when the character set cannot
    // hold them (and converting on yes).
    bool admits(std::u16string_view shown);
    // Characters decoded from another set in place of the selection, in the
    // document's encoding; line ends stay as they are.
    void insertDecoded(std::u16string_view characters);
    // Bytes in the document's encoding in place of the selection, unless
    // they are the very bytes selected.
    void replaceWith(const std::string& bytes);
    bool replacesWithItself(std::size_t start, std::size_t end, const std::string& bytes) const;
    void textSet();

    bool settingText_ = false;
    int32_t foreColor_ = colors::WindowText;
    int32_t backColor_ = static_cast<int32_t>(0x80000005u);
};

// A single-line text box.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent);
    std::string Text() const;
    void setText(const std::string& text);

protected:
    bool event(QEvent* event) override;
};

class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent);
    std::string Caption() const;
    void setCaption(const std::string& caption);
    double Height() const;
    bool setHeight(double twips);
    double Width() const;
    bool setWidth(double twips);
    void setBackColor(int32_t color);
    void setBorderStyle(int style);  // 0 none, 1 single line

protected:
    bool event(QEvent* event) override;

private:
    void applyColors();
    int32_t backColor_ = static_cast<int32_t>(0x8000000Fu);
    bool backColorSet_ = false;
};

class Frame : public QGroupBox {
    Q_OBJECT
public:
    explicit Frame(QWidget* parent);
    void setCaption(const std::string& caption);
};

class CommandButton : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton(QWidget* parent);
    void setCaption(const std::string& caption);
    // The window's default button: Enter anywhere in the window presses it.
    void setDefaultButton(bool isDefault);

signals:
    void Click();
};

// A horizontal rule.
class Line : public QFrame {
    Q_OBJECT
public:
    explicit Line(QWidget* parent);
    void setEnds(double x1, double y1, double x2, double y2);  // twips
};

// An icon from square pictures at the usual sizes; `pattern` holds %1 for the
// size in pixels (":/icons/larkspur-%1.png").
QIcon iconFromPictures(const QString& pattern);

// A picture stretched to its size.
class Picture : public QLabel {
    Q_OBJECT
public:
    explicit Picture(QWidget* parent);
    void setPicture(const QIcon& icon);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    QIcon icon_;
};

}  // namespace toolkit
