#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/document.h"
#include "text/stretch.h"

class QMimeData;

namespace toolkit {

// Text between bytes and QString. A document's bytes (a selection, the
// clipboard, a printout) are read in the document's own character set and
// nothing else; only captions and other short texts of the program's own
// are read by what they hold.
class TextCodec {
public:
    // Captions, prompts and other short texts: UTF-8 when valid, else
    // Windows-1252, with "\n" for every line end.
    static QString toQString(const std::string& bytes);
    // The other way: UTF-8 with CR LF line ends.
    static std::string fromQString(const QString& text);

    // The character set's name: "UTF-8" or "windows-1252".
    static const char* charsetName(text::Encoding encoding);
    // False for a name that is neither.
    static bool encodingOfCharset(const std::string& name, text::Encoding& encoding);

    // A text in pieces, cut anywhere, as other programs read it: decoded in
    // `encoding`, every CR LF, lone CR and lone LF a "\n"; other characters,
    // the line and paragraph separators too, are themselves.
    static QString plainText(const std::vector<std::string_view>& pieces, text::Encoding encoding);
    // The same text in UTF-8.
    static QByteArray plainTextUtf8(const std::vector<std::string_view>& pieces,
                                    text::Encoding encoding);
    // Calls `line` with each line of a text given in pieces, decoded in
    // `encoding` (CR LF, a lone CR and a lone LF each end a line), one line at
    // a time, never all of it at once. Stops when `line` says false.
    static void forEachLine(const std::vector<std::string_view>& pieces, text::Encoding encoding,
                            const std::function<bool(const QString& line)>& line);

    // The clipboard holds a copied text in two flavours: plain text, for
    // every program, and the exact bytes with their character set, for ours,
    // so that a copy and paste between our text boxes changes no byte. The
    // bytes' flavour holds the set's name, a LF, then the bytes.
    static constexpr char BytesMimeType[] = "application/x-editors-bytes";
    static QStringList formats();
    // One flavour of a text in `encoding`, as QMimeData asks for it (a QString
    // or bytes). Throws std::bad_alloc when there is no memory for it.
    static QVariant flavour(const QString& format, QMetaType type,
                            const std::vector<std::string_view>& pieces, text::Encoding encoding);
    // A copied stretch of a document with both flavours, each made only when
    // some program asks for it.
    static QMimeData* toMimeData(text::Stretch bytes, text::Encoding encoding);
    // False when `data` has no bytes in a set we know. Throws std::bad_alloc
    // when it offers them and gives nothing: a copy of ours that could not be
    // made for lack of memory.
    static bool fromMimeData(const QMimeData& data, std::string& bytes, text::Encoding& encoding);
};

}  // namespace toolkit
