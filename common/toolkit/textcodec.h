#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace toolkit {

// Pieces of text (a selection, the clipboard, a printed line, a caption)
// between bytes and QString, every byte kept. In a fragment CR LF shows as a
// paragraph break (U+2029), a lone LF as U+2028, a lone CR as U+E00D. Text
// that is valid UTF-8 (and holds none of the stand-ins) reads as UTF-8; any
// other text in Windows-1252, with the five bytes it leaves undefined mapped
// to their C1 controls, so every byte comes back as it was.
class TextCodec {
public:
    enum class Mode { Utf8, Windows1252 };

    // Decodes a fragment (pasted or inserted text) in its own right, whatever the mode.
    // What the document cannot hold goes in as makeInsertable says.
    static QString decodeFragment(const std::string& bytes);
    // A fragment whose encoding is known (copied out of a document): decoded
    // as that document shows it, so that it encodes back to the same bytes.
    static QString decodeFragment(const std::string& bytes, Mode mode);
    // Text from outside (the clipboard, a drop) as the document can hold it:
    // line and paragraph separators become line breaks, U+E00D becomes U+FFFD.
    static void makeInsertable(QString& text);
    // Encodes raw text (U+2029 between lines) back into bytes in the current mode.
    std::string encode(const QString& raw) const;
    void encodeAppend(const QChar* data, qsizetype size, std::string& out) const;

    Mode mode() const { return mode_; }
    // Changes how the text shown is encoded from now on; what is shown stays.
    void setMode(Mode mode) { mode_ = mode; }
    // Where in `text` the first character is that this mode cannot encode as
    // itself, or -1. Line breaks and their stand-ins always encode.
    qsizetype firstUnencodable(const QString& text) const;

    // The character set's name: "UTF-8" or "windows-1252".
    static const char* charsetName(Mode mode);
    // False for a name that is neither.
    static bool modeOfCharset(const std::string& name, Mode& mode);

    // Captions, prompts and other short texts: UTF-8 when valid (and free of
    // the stand-ins), else Windows-1252, with "\n" for every line end.
    static QString toQString(const std::string& bytes);
    // The other way: UTF-8 with CR LF line ends.
    static std::string fromQString(const QString& text);
    // The mode toQString reads a text in, found without decoding it; the text
    // may come in pieces, split anywhere.
    static Mode modeOfText(const std::string& bytes);
    static Mode modeOfText(const std::vector<std::string_view>& pieces);
    // Calls `line` with each line of a text given in pieces, as toQString
    // reads the whole (CR LF, a lone CR and a lone LF each end a line), one
    // line at a time, never all of it at once. Stops when `line` says false.
    static void forEachLine(const std::vector<std::string_view>& pieces,
                            const std::function<bool(const QString& line)>& line);

    // The clipboard holds a copied text twice: as plain text with LF line ends,
    // for every program, and as the exact bytes with their character set, for
    // ours, so that a copy and paste between our text boxes changes no byte.
    // The bytes' flavour holds the set's name, a LF, then the bytes.
    static constexpr char BytesMimeType[] = "application/x-editors-bytes";
    static QMimeData* toMimeData(const std::string& bytes, Mode mode);
    // False when `data` has no bytes in a set we know.
    static bool fromMimeData(const QMimeData& data, std::string& bytes, Mode& mode);
    // The bytes as plain text for other programs: decoded as `mode` shows
    // them, every line end a LF.
    static QString plainText(const std::string& bytes, Mode mode);

    // What the document shows in place of a lone LF and a lone CR.
    static constexpr char16_t LoneLf = 0x2028;
    static constexpr char16_t LoneCr = 0xE00D;
    static constexpr char16_t LineBreak = 0x2029;

private:
    Mode mode_ = Mode::Utf8;
};

}  // namespace toolkit
