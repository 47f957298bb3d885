#include "toolkit/selectiondata.h"

#include <algorithm>
#include <new>
#include <utility>

#include "text/stretch.h"

namespace toolkit {

SelectionData::SelectionData(text::Document::Snapshot snapshot, std::size_t from, std::size_t to,
                             QStringList formats, Make make)
    : snapshot_(std::move(snapshot)),
      from_(std::min(from, snapshot_.size())),
      to_(std::clamp(to, from_, snapshot_.size())),
      formats_(std::move(formats)),
      make_(std::move(make)) {}

QStringList SelectionData::formats() const {
    return formats_;
}

bool SelectionData::hasFormat(const QString& format) const {
    return formats_.contains(format);
}

std::string SelectionData::bytes() const {
    return text::Stretch(snapshot_, from_, to_).bytes();
}

QVariant SelectionData::retrieveData(const QString& format, QMetaType type) const {
    if (!hasFormat(format)) {
        return QVariant();
    }
    // Made afresh for each request and dropped after it: holding the
    // flavours would hold the copy that this class is there to spare. What
    // cannot be made for lack of memory is not there, which a paste reports;
    // it must not end the program that owns the clipboard.
    try {
        return make_(format, type, text::Stretch(snapshot_, from_, to_).pieces());
    } catch (const std::bad_alloc&) {
        return QVariant();
    }
}

}  // namespace toolkit
