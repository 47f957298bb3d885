#include "toolkit/textcodec.h"

#include <QMimeData>
#include <cstdint>
#include <cstring>

#include "text/charset.h"

namespace toolkit {

namespace {

using text::charset::from1252;
using text::charset::putUtf8;
using text::charset::sequenceAt;
using text::charset::to1252;

// Characters a document cannot hold as themselves: our stand-ins, and what
// QTextDocument turns into block or frame boundaries.
bool isReserved(char32_t c) {
    return c == TextCodec::LoneLf || c == TextCodec::LoneCr || c == TextCodec::LineBreak ||
           c == 0xFDD0 || c == 0xFDD1;
}

// Line ends into stand-ins; shared by both decoders. Returns true when it wrote.
inline bool decodeLineEnd(const unsigned char*& p, const unsigned char* end, QChar*& q) {
    if (*p == '\r') {
        if (p + 1 < end && p[1] == '\n') {
            *q++ = QChar(TextCodec::LineBreak);
            p += 2;
        } else {
            *q++ = QChar(TextCodec::LoneCr);
            ++p;
        }
        return true;
    }
    if (*p == '\n') {
        *q++ = QChar(TextCodec::LoneLf);
        ++p;
        return true;
    }
    return false;
}

// Eight bytes, all in 0x20..0x7F.
inline bool isPrintableAscii8(const unsigned char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    constexpr uint64_t high = 0x8080808080808080ull;
    // A byte below 0x20 has neither bit 5 nor bit 6 set.
    const uint64_t hasSixOrFive = (x | (x << 1)) & 0x4040404040404040ull;
    return (x & high) == 0 && hasSixOrFive == 0x4040404040404040ull;
}

// A reserved character in a fragment, which the document cannot hold as
// itself: separators and frame marks are line breaks, the lone CR's stand-in
// is no character at all.
char32_t insertable(char32_t c) {
    return c == TextCodec::LoneCr ? 0xFFFD : TextCodec::LineBreak;
}

// Decodes as UTF-8; false (and `out` unspecified) when the bytes are not
// valid UTF-8, or, for a whole document, hold a reserved character.
bool decodeAsUtf8(const std::string& bytes, QString& out, bool fragment) {
    out.resize(static_cast<qsizetype>(bytes.size()));
    QChar* q = out.data();
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Runs of printable ASCII, eight bytes at a time.
        while (end - p >= 8 && isPrintableAscii8(p)) {
            for (int k = 0; k < 8; ++k) {
                q[k] = QChar(p[k]);
            }
            p += 8;
            q += 8;
        }
        if (p == end) {
            break;
        }
        if (*p >= 0x20 && *p < 0x80) {
            *q++ = QChar(*p++);
            continue;
        }
        if (decodeLineEnd(p, end, q)) {
            continue;
        }
        char32_t c = 0;
        const int len = sequenceAt(p, end, c);
        if (len == 0 || (isReserved(c) && !fragment)) {
            return false;
        }
        if (isReserved(c)) {
            c = insertable(c);
        }
        p += len;
        if (c >= 0x10000) {
            *q++ = QChar(QChar::highSurrogate(c));
            *q++ = QChar(QChar::lowSurrogate(c));
        } else {
            *q++ = QChar(static_cast<char16_t>(c));
        }
    }
    out.truncate(q - out.data());
    return true;
}

QString decodeAs1252(const std::string& bytes) {
    QString out;
    out.resize(static_cast<qsizetype>(bytes.size()));
    QChar* q = out.data();
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (decodeLineEnd(p, end, q)) {
            continue;
        }
        const unsigned char b = *p++;
        *q++ = QChar(from1252(b));
    }
    out.truncate(q - out.data());
    return out;
}

QString decode(const std::string& bytes, TextCodec::Mode& mode, bool fragment) {
    QString text;
    if (decodeAsUtf8(bytes, text, fragment)) {
        mode = TextCodec::Mode::Utf8;
        return text;
    }
    mode = TextCodec::Mode::Windows1252;
    return decodeAs1252(bytes);
}

}  // namespace

QString TextCodec::decodeFragment(const std::string& bytes) {
    Mode mode;
    return decode(bytes, mode, true);
}

QString TextCodec::decodeFragment(const std::string& bytes, Mode mode) {
    if (mode == Mode::Windows1252) {
        return decodeAs1252(bytes);
    }
    Mode found;
    return decode(bytes, found, true);
}

qsizetype TextCodec::firstUnencodable(const QString& text) const {
    if (mode_ == Mode::Utf8) {
        return -1;
    }
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = units[i];
        if (c < 0x80 || c == LineBreak || c == LoneLf || c == LoneCr) {
            continue;
        }
        if (to1252(c) < 0) {
            return i;
        }
    }
    return -1;
}

const char* TextCodec::charsetName(Mode mode) {
    return mode == Mode::Utf8 ? "UTF-8" : "windows-1252";
}

bool TextCodec::modeOfCharset(const std::string& name, Mode& mode) {
    for (Mode m : {Mode::Utf8, Mode::Windows1252}) {
        if (name == charsetName(m)) {
            mode = m;
            return true;
        }
    }
    return false;
}

QMimeData* TextCodec::toMimeData(const std::string& bytes, Mode mode) {
    auto* data = new QMimeData;
    data->setText(plainText(bytes, mode));
    QByteArray exact(charsetName(mode));
    exact += '\n';
    exact.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    data->setData(QString::fromLatin1(BytesMimeType), exact);
    return data;
}

bool TextCodec::fromMimeData(const QMimeData& data, std::string& bytes, Mode& mode) {
    const QString format = QString::fromLatin1(BytesMimeType);
    if (!data.hasFormat(format)) {
        return false;
    }
    const QByteArray exact = data.data(format);
    const qsizetype end = exact.indexOf('\n');
    if (end < 0 || !modeOfCharset(exact.left(end).toStdString(), mode)) {
        return false;
    }
    bytes.assign(exact.constData() + end + 1, static_cast<size_t>(exact.size() - end - 1));
    return true;
}

QString TextCodec::plainText(const std::string& bytes, Mode mode) {
    QString text = decodeFragment(bytes, mode);
    for (QChar& c : text) {
        if (c == QChar(LineBreak) || c == QChar(LoneLf) || c == QChar(LoneCr)) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

void TextCodec::makeInsertable(QString& text) {
    for (QChar& c : text) {
        if (isReserved(c.unicode())) {
            c = QChar(static_cast<char16_t>(insertable(c.unicode())));
        }
    }
}

std::string TextCodec::encode(const QString& raw) const {
    std::string out;
    encodeAppend(raw.constData(), raw.size(), out);
    return out;
}

void TextCodec::encodeAppend(const QChar* data, qsizetype size, std::string& out) const {
    // One pass into a buffer sized for plain text plus some line ends; it
    // grows only for text with many line ends or wide characters.
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(size) + static_cast<size_t>(size) / 8 + 16);
    char* w = out.data() + start;
    char* limit = out.data() + out.size() - 4;
    const bool utf8 = mode_ == Mode::Utf8;
    const auto* units = reinterpret_cast<const char16_t*>(data);
    for (qsizetype i = 0; i < size; ++i) {
        if (w >= limit) {
            const size_t used = static_cast<size_t>(w - out.data());
            out.resize(out.size() + out.size() / 2 + 16);
            w = out.data() + used;
            limit = out.data() + out.size() - 4;
        }
        // Runs of ASCII, four characters at a time, while the buffer has room.
        while (size - i >= 4 && limit - w >= 4) {
            uint64_t x;
            std::memcpy(&x, units + i, 8);
            if (x & 0xFF80FF80FF80FF80ull) {
                break;
            }
            w[0] = static_cast<char>(units[i]);
            w[1] = static_cast<char>(units[i + 1]);
            w[2] = static_cast<char>(units[i + 2]);
            w[3] = static_cast<char>(units[i + 3]);
            w += 4;
            i += 4;
        }
        if (i >= size) {
            break;
        }
        if (w >= limit) {
            --i;  // grow first
            continue;
        }
        const char16_t c = units[i];
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            continue;
        }
        if (c == LineBreak) {
            *w++ = '\r';
            *w++ = '\n';
            continue;
        }
        if (c == LoneLf) {
            *w++ = '\n';
            continue;
        }
        if (c == LoneCr) {
            *w++ = '\r';
            continue;
        }
        if (!utf8) {
            const int b = to1252(c);
            if (b >= 0) {
                *w++ = static_cast<char>(b);
                continue;
            }
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < size && data[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, data[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD;
        }
        w = putUtf8(code, w);
    }
    out.resize(static_cast<size_t>(w - out.data()));
}

QString TextCodec::toQString(const std::string& bytes) {
    // Decoded as a document is, so that a copied selection or a printout
    // reads as the text box shows it.
    Mode mode;
    QString text = decode(bytes, mode, false);
    for (QChar& c : text) {
        if (c == QChar(LineBreak) || c == QChar(LoneLf) || c == QChar(LoneCr)) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

TextCodec::Mode TextCodec::modeOfText(const std::string& bytes) {
    return modeOfText(std::vector<std::string_view>{bytes});
}

TextCodec::Mode TextCodec::modeOfText(const std::vector<std::string_view>& pieces) {
    // A sequence cut by the end of a piece is finished in `held`.
    unsigned char held[4];
    int heldBytes = 0;
    int needed = 0;
    for (std::string_view piece : pieces) {
        auto* p = reinterpret_cast<const unsigned char*>(piece.data());
        const auto* end = p + piece.size();
        while (p < end) {
            char32_t c = 0;
            if (heldBytes > 0) {
                held[heldBytes++] = *p++;
                if (heldBytes < needed) {
                    continue;
                }
                if (sequenceAt(held, held + needed, c) != needed || isReserved(c)) {
                    return Mode::Windows1252;
                }
                heldBytes = 0;
                continue;
            }
            if (*p < 0x80) {
                ++p;
                continue;
            }
            const int length = (*p & 0xE0) == 0xC0   ? 2
                               : (*p & 0xF0) == 0xE0 ? 3
                               : (*p & 0xF8) == 0xF0 ? 4
                                                     : 0;
            if (length == 0) {
                return Mode::Windows1252;
            }
            if (end - p < length) {
                heldBytes = static_cast<int>(end - p);
                needed = length;
                std::memcpy(held, p, static_cast<std::size_t>(heldBytes));
                break;
            }
            if (sequenceAt(p, end, c) != length || isReserved(c)) {
                return Mode::Windows1252;
            }
            p += length;
        }
    }
    return heldBytes > 0 ? Mode::Windows1252 : Mode::Utf8;
}

void TextCodec::forEachLine(const std::vector<std::string_view>& pieces,
                            const std::function<bool(const QString& line)>& line) {
    const Mode mode = modeOfText(pieces);
    std::string current;
    bool afterCr = false;  // a LF at the start of the next piece ends no line
    for (std::string_view piece : pieces) {
        std::size_t i = 0;
        if (afterCr && !piece.empty()) {
            i = piece.front() == '\n' ? 1 : 0;
            afterCr = false;
        }
        while (i < piece.size()) {
            const std::size_t end = piece.find_first_of("\r\n", i);
            if (end == std::string_view::npos) {
                current.append(piece.substr(i));
                break;
            }
            current.append(piece.substr(i, end - i));
            if (!line(decodeFragment(current, mode))) {
                return;
            }
            current.clear();
            i = end + 1;
            if (piece[end] == '\r') {
                if (i == piece.size()) {
                    afterCr = true;
                } else if (piece[i] == '\n') {
                    ++i;
                }
            }
        }
    }
    line(decodeFragment(current, mode));
}

std::string TextCodec::fromQString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    out.reserve(static_cast<size_t>(utf8.size()));
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\n') {
            out += "\r\n";
        } else if (c == '\r') {
            out += "\r\n";
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace toolkit
