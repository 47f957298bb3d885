#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/document.h"

namespace toolkit {

// Selected bytes as a snapshot of the document, made into a flavour only when
// someone asks for that one: what a copy and the primary selection hold, so
// that copying a whole big text copies nothing.
class SelectionData : public QMimeData {
    Q_OBJECT
public:
    // One format of the bytes, as QMimeData asks for it; may throw std::bad_alloc.
    using Make = std::function<QVariant(const QString& format, QMetaType type,
                                        const std::vector<std::string_view>& bytes)>;
    // The bytes from..to of the snapshot, offered in `formats`, which `make`
    // gives for bytes.
    SelectionData(text::Document::Snapshot snapshot, std::size_t from, std::size_t to,
                  QStringList formats, Make make);

    QStringList formats() const override;
    bool hasFormat(const QString& format) const override;
    std::string bytes() const;
    std::size_t size() const { return to_ - from_; }

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override;

private:
    text::Document::Snapshot snapshot_;
    std::size_t from_;
    std::size_t to_;
    QStringList formats_;
    Make make_;
};

}  // namespace toolkit
