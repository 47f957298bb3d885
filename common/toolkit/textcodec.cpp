/*
 * Converts text between raw bytes in UTF-8 or Windows-1252 and Qt's strings, and packs and unpacks
 * the two clipboard flavours. Text that comes in pieces is handled part by part, with a flag for a
 * CR at the end of one part, so that a CR LF cut in two still makes one line end. On a copy,
 * toMimeData hands over a snapshot and a callback, and flavour builds the format asked for when
 * the callback runs. On a paste, fromMimeData takes apart the header that flavour wrote, so the
 * two must change together.
 */
#include "toolkit/textcodec.h"

#include <QMimeData>
#include <cstring>
#include <new>
#include <utility>

#include "toolkit/textview.h"

namespace toolkit {

namespace {

const QString& plainFormat() {
    static const QString format = QStringLiteral("text/plain");
    return format;
}

const QString& bytesFormat() {
    static const QString format = QString::fromLatin1(TextCodec::BytesMimeType);
    return format;
}

// Appends decoded units with each CR LF, lone CR and lone LF as one "\n".
// `afterCr` carries a CR that ended one part over to the next.
void appendShown(std::u16string_view units, bool& afterCr, QString& out) {
    // Grows to the most that can be needed, one unit out for one in, writes in place, then cuts
    // off what the CR LF pairs saved: "a\r\nb" takes four units and keeps three.
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(units.size()));
    QChar* w = out.data() + start;
    for (const char16_t u : units) {
        if (u == u'\n' && afterCr) {
            afterCr = false;
            continue;
        }
        // A CR is written as the line end at once, without waiting to see what follows; the LF
        // after it is then the one to drop.
        afterCr = u == u'\r';
        *w++ = QChar(afterCr ? u'\n' : u);
    }
    out.truncate(w - out.constData());
}

// A view into the string's own buffer: it must not outlive the string or a change to it.
std::u16string_view unitsOf(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()),
            static_cast<std::size_t>(text.size())};
}

std::size_t sizeOf(const std::vector<std::string_view>& pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) {
        size += piece.size();
    }
    return size;
}

QString fromUnits(std::u16string_view units) {
    return QString(reinterpret_cast<const QChar*>(units.data()),
                   static_cast<qsizetype>(units.size()));
}

}  // namespace

QString TextCodec::toQString(const std::string& bytes) {
    const text::Encoding encoding = text::chooseEncoding(bytes);
    QString shown;
    bool afterCr = false;
    appendShown(text::decode(encoding, bytes), afterCr, shown);
    return shown;
}

// Works on the UTF-8 bytes, where CR and LF never occur inside a longer character. "a\rb\n"
// becomes "a\r\nb\r\n".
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
            // The pair has been written already, so its LF is stepped over, or it would count as a
            // second line end.
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

const char* TextCodec::charsetName(text::Encoding encoding) {
    return encoding == text::Encoding::Utf8 ? "UTF-8" : "windows-1252";
}

// The match is exact, case included, and `encoding` is left as it was when nothing matches.
bool TextCodec::encodingOfCharset(const std::string& name, text::Encoding& encoding) {
    for (text::Encoding e : {text::Encoding::Utf8, text::Encoding::Windows1252}) {
        if (name == charsetName(e)) {
            encoding = e;
            return true;
        }
    }
    return false;
}

QString TextCodec::plainText(const std::vector<std::string_view>& pieces, text::Encoding encoding) {
    QString shown;
    // Exact for Windows-1252 and for ASCII; a hint otherwise.
    shown.reserve(static_cast<qsizetype>(sizeOf(pieces)));
    // Lives outside the callback, since a CR LF may fall across two decoded parts.
    bool afterCr = false;
    text::decodePieces(encoding, pieces,
                       [&](std::u16string_view units) { appendShown(units, afterCr, shown); });
    return shown;
}

QByteArray TextCodec::plainTextUtf8(const std::vector<std::string_view>& pieces,
                                    text::Encoding encoding) {
    QByteArray utf8;
    // Only a first guess: a Windows-1252 character above ASCII takes two or three bytes in UTF-8,
    // and the array then grows.
    utf8.reserve(static_cast<qsizetype>(sizeOf(pieces)));
    bool afterCr = false;
    QString part;
    text::forEachStretch(encoding, pieces, [&](std::string_view bytes) {
        if (encoding == text::Encoding::Utf8 && text::isValidUtf8(bytes)) {
            // Already what it decodes to: only the line ends change.
            const qsizetype start = utf8.size();
            utf8.resize(start + static_cast<qsizetype>(bytes.size()));
            char* w = utf8.data() + start;
            const char* p = bytes.data();
            const char* end = p + bytes.size();
            // The CR before this LF has already given its "\n" in the previous stretch: "a\r" then
            // "\nb" comes out as "a\nb".
            if (afterCr && *p == '\n') {
                ++p;
            }
            afterCr = false;
            while (p < end) {
                // Only a CR needs work, as a lone LF is right already, so whole runs up to the
                // next CR are copied at once.
                const auto* cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
                const char* stop = cr ? cr : end;
                std::memcpy(w, p, static_cast<std::size_t>(stop - p));
                w += stop - p;
                if (!cr) {
                    break;
                }
                *w++ = '\n';
                p = cr + 1;
                if (p == end) {
                    afterCr = true;
                } else if (*p == '\n') {
                    ++p;
                }
            }
            utf8.truncate(w - utf8.constData());
            return;
        }
        // Windows-1252, or bytes that aren't valid UTF-8, go through UTF-16 and back. Both ways
        // share afterCr, so stretches of either kind can follow one another.
        part.clear();
        appendShown(text::decode(encoding, bytes), afterCr, part);
        const std::string encoded = text::encode(text::Encoding::Utf8, unitsOf(part));
        utf8.append(encoded.data(), static_cast<qsizetype>(encoded.size()));
    });
    return utf8;
}

void TextCodec::forEachLine(const std::vector<std::string_view>& pieces, text::Encoding encoding,
                            const std::function<bool(const QString& line)>& line) {
    // Holds undecoded bytes, so a character cut between two pieces is whole again by the time its
    // line is decoded.
    std::string current;
    auto decoded = [&] { return fromUnits(text::decode(encoding, current)); };
    bool afterCr = false;  // a LF at the start of the next piece ends no line
    for (std::string_view piece : pieces) {
        std::size_t i = 0;
        // An empty piece leaves the flag set for the next piece that has bytes.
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
            if (!line(decoded())) {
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
    // What follows the last line end is a line too, even when empty: "a\n" gives "a" and "", and
    // an empty text gives one empty line.
    line(decoded());
}

QStringList TextCodec::formats() {
    return {plainFormat(), bytesFormat()};
}

QVariant TextCodec::flavour(const QString& format, QMetaType type,
                            const std::vector<std::string_view>& pieces, text::Encoding encoding) {
    if (format == bytesFormat()) {
        const char* name = charsetName(encoding);
        QByteArray exact;
        // Name, LF and bytes: five bytes of UTF-8 text take 5 + 1 + 5 = 11.
        exact.reserve(static_cast<qsizetype>(std::strlen(name) + 1 + sizeOf(pieces)));
        exact.append(name);
        exact.append('\n');
        for (std::string_view piece : pieces) {
            exact.append(piece.data(), static_cast<qsizetype>(piece.size()));
        }
        return exact;
    }
    if (format == plainFormat()) {
        // The type asked for matters for plain text alone; anything but a QString gets UTF-8
        // bytes.
        if (type.id() == QMetaType::QString) {
            return plainText(pieces, encoding);
        }
        return plainTextUtf8(pieces, encoding);
    }
    return QVariant();
}

QMimeData* TextCodec::toMimeData(text::Stretch bytes, text::Encoding encoding) {
    // The encoding is captured by value because the callback runs after this call has returned.
    return new SelectionData(std::move(bytes.snapshot), bytes.from, bytes.to, formats(),
                             [encoding](const QString& format, QMetaType type,
                                        const std::vector<std::string_view>& pieces) {
                                 return flavour(format, type, pieces, encoding);
                             });
}

bool TextCodec::fromMimeData(const QMimeData& data, std::string& bytes, text::Encoding& encoding) {
    if (!data.hasFormat(bytesFormat())) {
        return false;
    }
    const QByteArray exact = data.data(bytesFormat());
    if (exact.isEmpty()) {
        throw std::bad_alloc();  // offered, never empty, so ours and not made
    }
    // The first LF ends the name; later ones belong to the text. In "UTF-8\nab" it is at 5, so the
    // text starts at 6 and is 8 - 5 - 1 = 2 bytes long.
    const qsizetype end = exact.indexOf('\n');
    if (end < 0 || !encodingOfCharset(exact.left(end).toStdString(), encoding)) {
        return false;
    }
    bytes.assign(exact.constData() + end + 1, static_cast<size_t>(exact.size() - end - 1));
    return true;
}

}  // namespace toolkit
