#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace files {

// Where the FAT file systems of a disk image lie, read from its first sectors:
// a FAT boot sector at the start (a floppy or "superfloppy"), or an MBR
// partition table with its chain of extended boot records. A fixed VHD is the
// raw image before its 512-byte footer.

enum class FatKind { Fat12, Fat16, Fat32 };

struct FatVolume {
    std::uint64_t offset = 0;  // bytes from the start of the image
    std::uint64_t size = 0;    // bytes the file system spans
    FatKind kind = FatKind::Fat12;
};

struct ImageLayout {
    // The FAT volumes in the order DOS gives them letters: the first primary
    // FAT partition, the logical drives of the extended partition, then the
    // other primary ones. Empty when the image cannot be used.
    std::vector<FatVolume> volumes;
    // Why not, as the end of "…, which …": "is a qcow2 image".
    std::string found;
    // What the user can do about it, a whole sentence.
    std::string advice;

    explicit operator bool() const { return !volumes.empty(); }
};

// Fills `into` with the `size` bytes at `offset`; false when the image holds
// fewer or cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t size)>;

ImageLayout readImageLayout(const ReadAt& read, std::uint64_t imageSize);

}  // namespace files
