/*
 * Decides what a disk image holds and where its FAT volumes lie, reading single sectors through
 * the caller's function. readImageLayout first rules out emulator containers, then tries the whole
 * image as one FAT file system, and only then reads sector 0 as a partition table with
 * TableReader. Every candidate volume, whole disk or partition, goes through checkFat, which
 * trusts the boot sector's numbers only after they agree with each other and with the room
 * available. A refusal travels back as a layout without volumes that carries a reason and advice.
 */
#include "files/partitions.h"

#include <array>
#include <cstring>
#include <set>
#include <string_view>

namespace files {

namespace {

// The unit of partition table addresses and of reads here. A FAT volume may use larger sectors of
// its own, which checkFat reads from the boot sector.
constexpr std::uint64_t kSector = 512;
// More logical drives than letters exist means a chain gone wrong.
constexpr int kMostLogicalDrives = 128;

using Sector = std::array<unsigned char, kSector>;

// Built byte by byte, so neither the host's byte order nor alignment matters: 00 02 gives 512.
std::uint32_t le16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// VHD footers store their numbers big-endian, unlike the FAT and MBR fields.
std::uint32_t be32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// There is no bounds check: `at` plus the length of `text` must stay within the 512 bytes.
bool startsWith(const Sector& sector, std::size_t at, std::string_view text) {
    return std::memcmp(sector.data() + at, text.data(), text.size()) == 0;
}

bool hasBootSignature(const Sector& sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

// `volumes` stays empty, which is what makes the layout test false.
ImageLayout refused(std::string found, std::string advice) {
    ImageLayout layout;
    layout.found = std::move(found);
    layout.advice = std::move(advice);
    return layout;
}

const char* const kConvert =
    "Convert it to a raw image (qemu-img convert -O raw <image> <new image>) and point the drive "
    "at that.";
const char* const kFatOnly =
    "Larkspur reads FAT12, FAT16 and FAT32 drives only; point the drive at an image that holds "
    "one.";
const char* const kDamaged =
    "The image may be damaged or cut short: check it with the emulator's tools or restore a copy.";

// A container format of some emulator, which is no raw image.
const char* containerFormat(const Sector& first) {
    // The order of these tests does not matter for the signatures at byte 0, since no two of them
    // can match the same sector.
    if (startsWith(first, 0, "QFI\xfb")) {
        return "is a qcow2 image";
    }
    if (startsWith(first, 0x40, "\x7f\x10\xda\xbe") || startsWith(first, 0, "<<< ")) {
        return "is a VirtualBox (VDI) image";
    }
    if (startsWith(first, 0, "KDMV") || startsWith(first, 0, "COWD") ||
        startsWith(first, 0, "# Disk DescriptorFile")) {
        return "is a VMware (VMDK) image";
    }
    if (startsWith(first, 0, "vhdxfile")) {
        return "is a VHDX image";
    }
    // Only dynamic and differencing VHDs carry a copy of the footer up front.
    if (startsWith(first, 0, "conectix")) {
        return "is a dynamic or differencing VHD";
    }
    return nullptr;
}

// A FAT boot sector whose file system fits in `room` bytes, judged by its
// parameter block and by the first entry of its first FAT.
enum class BootSector { Fat, NotFat, TooLarge, DamagedFat };

// `volume` means something only when the verdict is not NotFat; it is filled before the size and
// FAT checks.
struct FatCheck {
    BootSector verdict = BootSector::NotFat;
    FatVolume volume;
};

// Works in two stages. Implausible parameters mean NotFat, so the caller may look for something
// else; once they are plausible, a later failure is reported as a FAT file system that is too
// large or damaged.
FatCheck checkFat(const ReadAt& read, std::uint64_t offset, std::uint64_t room) {
    FatCheck check;
    Sector boot;
    if (!read(offset, boot.data(), boot.size())) {
        return check;
    }
    // A FAT boot sector starts with an x86 jump, short (EB) or near (E9).
    if (!(boot[0] == 0xEB || boot[0] == 0xE9)) {
        return check;
    }
    const std::uint32_t bytesPerSector = le16(&boot[11]);
    const std::uint32_t perCluster = boot[13];
    const std::uint32_t reserved = le16(&boot[14]);
    const std::uint32_t fats = boot[16];
    const std::uint32_t rootEntries = le16(&boot[17]);
    const std::uint32_t media = boot[21];
    std::uint64_t total = le16(&boot[19]);
    // The 16-bit count is zero when the volume needs the 32-bit field. The FAT size below works
    // alike, with its wide field present on FAT32.
    if (total == 0) {
        total = le32(&boot[32]);
    }
    std::uint64_t fatSectors = le16(&boot[22]);
    if (fatSectors == 0) {
        fatSectors = le32(&boot[36]);
    }
    const bool sectorSizeOk = bytesPerSector == 512 || bytesPerSector == 1024 ||
                              bytesPerSector == 2048 || bytesPerSector == 4096;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
    // would pass that test and later be a divisor, so it is excluded first.
    const bool clusterOk = perCluster != 0 && (perCluster & (perCluster - 1)) == 0;
    if (!sectorSizeOk || !clusterOk || reserved == 0 || fats == 0 || fats > 2 || total == 0 ||
        fatSectors == 0 || !(media == 0xF0 || media >= 0xF8)) {
        return check;
    }
    // Root entries take 32 bytes each, rounded up to whole sectors: 224 entries are 7168 bytes, or
    // 14 sectors of 512. FAT32 has 0 entries here and gets 0 sectors.
    const std::uint64_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    const std::uint64_t meta = reserved + fats * fatSectors + rootSectors;
    // This also keeps the unsigned subtraction below from wrapping around.
    if (meta >= total) {
        return check;
    }
    // A 1.44 MB floppy has 2880 sectors, of which 1 + 2 * 9 + 14 = 33 are overhead. That leaves
    // 2847 clusters of one sector, hence FAT12. The cluster count alone decides the kind, not the
    // partition type or a label.
    const std::uint64_t clusters = (total - meta) / perCluster;
    check.volume.offset = offset;
    check.volume.size = total * bytesPerSector;
    check.volume.kind = clusters < 4085    ? FatKind::Fat12
                        : clusters < 65525 ? FatKind::Fat16
                                           : FatKind::Fat32;
    // Tested before the FAT is read, so an image cut short is reported as too small rather than as
    // damaged.
    if (check.volume.size > room) {
        check.verdict = BootSector::TooLarge;
        return check;
    }
    // Every FAT begins with the media byte; anything else there is no FAT.
    unsigned char first = 0;
    if (!read(offset + std::uint64_t{reserved} * bytesPerSector, &first, 1) || first != media) {
        check.verdict = BootSector::DamagedFat;
        return check;
    }
    check.verdict = BootSector::Fat;
    return check;
}

// The values from 0x11 on are the hidden variants of the earlier ones, each 0x10 higher.
bool isFatType(unsigned type) {
    switch (type) {
        case 0x01:
        case 0x04:
        case 0x06:
        case 0x0B:
        case 0x0C:
        case 0x0E:
        case 0x11:
        case 0x14:
        case 0x16:
        case 0x1B:
        case 0x1C:
        case 0x1E:
            return true;
        default:
            return false;
    }
}

// 0x05 is the classic extended type, 0x0F its LBA form and 0x85 the Linux one.
bool isExtendedType(unsigned type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

std::string describeType(unsigned type) {
    switch (type) {
        case 0x07:
            return "an NTFS or exFAT partition";
        case 0x82:
            return "a Linux swap partition";
        case 0x83:
            return "a Linux (ext) partition";
        case 0x8E:
            return "a Linux LVM partition";
        case 0xA5:
        case 0xA6:
        case 0xA9:
            return "a BSD partition";
        // Unnamed types are shown as two hex digits: 0xDA gives "a partition of type 0xDA".
        default: {
            static const char digits[] = "0123456789ABCDEF";
            std::string text = "a partition of type 0x";
            text += digits[(type >> 4) & 0xF];
            text += digits[type & 0xF];
            return text;
        }
    }
}

struct Entry {
    unsigned type = 0;
    std::uint64_t start = 0;  // in sectors, relative as the table gives it
    std::uint64_t count = 0;
};

// Four 16-byte entries start at byte 446, so `index` must be 0 to 3; the last one ends at 510,
// where the signature begins. Extended boot records use the same form.
Entry entryAt(const Sector& sector, int index) {
    const unsigned char* p = &sector[446 + 16 * index];
    return {p[4], le32(p + 8), le32(p + 12)};
}

// Whether sector 0 reads as a partition table: each entry's status byte is 0
// or 0x80 and at least one entry is in use.
bool looksLikePartitionTable(const Sector& first) {
    if (!hasBootSignature(first)) {
        return false;
    }
    bool used = false;
    for (int i = 0; i < 4; ++i) {
        const unsigned status = first[446 + 16 * i];
        if (status != 0 && status != 0x80) {
            return false;
        }
        // Type 0 marks an unused entry. Without one in use, a sector that merely carries the
        // signature would pass for a table.
        used = used || first[446 + 16 * i + 4] != 0;
    }
    return used;
}

// Gathers volumes from one partition table. The add functions return false after storing the
// refusal in `error_`, and `read` hands that on at once, so a single bad FAT partition or broken
// chain refuses the whole image.
class TableReader {
public:
    TableReader(const ReadAt& read, std::uint64_t size) : read_(read), size_(size) {}

    // The volume of a FAT-typed partition; false with `error_` set when it
    // cannot be used.
    bool addFat(const Entry& entry, std::uint64_t base, std::vector<FatVolume>& into) {
        // `base` is the sector the entry counts from: 0 for a primary partition, the record's own
        // sector for a logical drive. A primary start of 2048 gives byte 1048576.
        const std::uint64_t start = (base + entry.start) * kSector;
        const std::uint64_t length = entry.count * kSector;
        // Comparing with `size_ - start` avoids a sum of start and length; the test before it
        // guarantees that the subtraction does not wrap.
        if (entry.count == 0 || start >= size_ || length > size_ - start) {
            error_ = refused("has a partition table that points outside the file", kDamaged);
            return false;
        }
        const FatCheck check = checkFat(read_, start, length);
        switch (check.verdict) {
            case BootSector::Fat:
                into.push_back(check.volume);
                return true;
            case BootSector::TooLarge:
                error_ = refused("has a FAT partition larger than its entry in the partition table",
                                 kDamaged);
                return false;
            case BootSector::DamagedFat:
                error_ = refused("has a FAT partition whose FAT is damaged", kDamaged);
                return false;
            case BootSector::NotFat:
                break;
        }
        error_ = refused("has a partition marked FAT that holds no FAT file system", kDamaged);
        return false;
    }

    // Follows the chain of extended boot records from `extended` (in sectors).
    bool addLogical(std::uint64_t extended, std::vector<FatVolume>& into) {
        // Record positions already visited. A damaged link back to one of them would otherwise add
        // the same drives again.
        std::set<std::uint64_t> seen;
        std::uint64_t current = extended;
        for (int drives = 0; drives < kMostLogicalDrives; ++drives) {
            if (!seen.insert(current).second) {
                error_ = refused("has a chain of logical drives that loops", kDamaged);
                return false;
            }
            Sector record;
            if (current * kSector >= size_ || !read_(current * kSector, record.data(), kSector)) {
                error_ = refused("has a partition table that points outside the file", kDamaged);
                return false;
            }
            if (!hasBootSignature(record)) {
                error_ = refused("has a damaged chain of logical drives", kDamaged);
                return false;
            }
            // The first entry describes the logical drive, counted from this record; the second
            // links to the next record.
            const Entry logical = entryAt(record, 0);
            const Entry next = entryAt(record, 1);
            if (isFatType(logical.type)) {
                if (!addFat(logical, current, into)) {
                    return false;
                }
            } else if (logical.type != 0) {
                others_.push_back(logical.type);
            }
            // Any type but an extended one ends the chain, normally 0.
            if (!isExtendedType(next.type)) {
                return true;
            }
            // Links count from the start of the extended partition, not from the current record:
            // with `extended` 2048 and a link of 10240, the next record is at 12288 wherever this
            // one lies.
            current = extended + next.start;
        }
        error_ = refused("has a chain of logical drives that loops", kDamaged);
        return false;
    }

    ImageLayout read(const Sector& first) {
        std::vector<FatVolume> primary;
        std::vector<FatVolume> logical;
        for (int i = 0; i < 4; ++i) {
            const Entry entry = entryAt(first, i);
            // 0xEE is the protective entry of a GPT disk and 0xEF an EFI system partition. Either
            // refuses the image, even if FAT volumes were found in earlier entries.
            if (entry.type == 0xEE || entry.type == 0xEF) {
                return refused("is a GPT disk",
                               "Larkspur reads disks with an MBR partition table only; give the "
                               "emulator an MBR-partitioned image.");
            }
            if (isFatType(entry.type)) {
                if (!addFat(entry, 0, primary)) {
                    return error_;
                }
            } else if (isExtendedType(entry.type)) {
                if (!addLogical(entry.start, logical)) {
                    return error_;
                }
            } else if (entry.type != 0) {
                others_.push_back(entry.type);
            }
        }
        ImageLayout layout;
        // Primaries A and B with a logical drive L come out as A, L, B. Two lists are needed
        // because the table may name the extended partition before, between or after the
        // primaries.
        if (!primary.empty()) {
            layout.volumes.push_back(primary.front());
        }
        layout.volumes.insert(layout.volumes.end(), logical.begin(), logical.end());
        if (primary.size() > 1) {
            layout.volumes.insert(layout.volumes.end(), primary.begin() + 1, primary.end());
        }
        if (layout.volumes.empty()) {
            // `others_` keeps types in the order they were met, so the message names the first.
            layout.found = others_.empty()
                               ? "has no FAT partition"
                               : "has no FAT partition, only " + describeType(others_[0]);
            layout.advice = kFatOnly;
        }
        return layout;
    }

private:
    // Only a reference is kept, so the function must outlive this object.
    const ReadAt& read_;
    std::uint64_t size_;
    std::vector<unsigned> others_;
    ImageLayout error_;
};

}  // namespace

// The order of the tests matters: each one relies on the earlier ones having ruled out their
// formats.
ImageLayout readImageLayout(const ReadAt& read, std::uint64_t imageSize) {
    Sector first;
    if (imageSize < kSector || !read(0, first.data(), kSector)) {
        return refused("is too short to hold a FAT drive", kDamaged);
    }
    if (const char* format = containerFormat(first)) {
        return refused(format, kConvert);
    }
    std::uint64_t size = imageSize;
    Sector footer;
    // The footer is the image's last sector. Type 2 at byte 60 is a fixed disk, whose data is raw;
    // other types need converting.
    if (imageSize >= 2 * kSector && read(imageSize - kSector, footer.data(), kSector) &&
        startsWith(footer, 0, "conectix")) {
        if (be32(&footer[60]) != 2) {
            return refused("is a dynamic or differencing VHD", kConvert);
        }
        // From here on the footer is outside the disk, so a volume reaching into it is refused as
        // too large or out of bounds.
        size = imageSize - kSector;
    }
    // Both file systems put their name at byte 3, after the jump. Testing it here gives a precise
    // message instead of the general one at the end.
    if (startsWith(first, 3, "NTFS    ")) {
        return refused("holds an NTFS file system", kFatOnly);
    }
    if (startsWith(first, 3, "EXFAT   ")) {
        return refused("holds an exFAT file system", kFatOnly);
    }
    // This comes before the partition table because a FAT boot sector normally ends with the same
    // 55 AA signature, and its boot code lies where the table would be.
    const FatCheck whole = checkFat(read, 0, size);
    switch (whole.verdict) {
        case BootSector::Fat: {
            ImageLayout layout;
            layout.volumes.push_back(whole.volume);
            return layout;
        }
        case BootSector::TooLarge:
            return refused("is shorter than the FAT file system it holds", kDamaged);
        case BootSector::DamagedFat:
            return refused("holds a FAT file system whose FAT is damaged", kDamaged);
        case BootSector::NotFat:
            break;
    }
    if (looksLikePartitionTable(first)) {
        return TableReader(read, size).read(first);
    }
    Sector second;
    // The ext superblock starts at byte 1024 and has its magic number, 0xEF53 in little-endian
    // order, at byte 56. The test only improves the message, as the image is refused either way.
    if (imageSize >= 2048 && read(1024, second.data(), kSector) && second[56] == 0x53 &&
        second[57] == 0xEF) {
        return refused("holds an ext file system", kFatOnly);
    }
    return refused("holds neither a FAT file system nor a partition table", kFatOnly);
}

}  // namespace files
