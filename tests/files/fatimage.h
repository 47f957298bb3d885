#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace files {

// Disk images for tests, made at run time with dosfstools and mtools, with
// partition tables written here.

// Runs a program found on PATH with these arguments (no shell); its exit code,
// and what it wrote to stdout and stderr in `output`.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A new FAT file system of `kib` KiB in `path`: `bits` 12, 16 or 32. `files`
// maps names ("WINDOWS/WIN.INI") to contents; folders are made as needed.
void makeFat(const std::string& path, unsigned kib, int bits,
             const std::map<std::string, std::string>& files);

struct PartitionEntry {
    unsigned type = 0;
    std::uint32_t start = 0;  // in sectors, as the table holds it (relative for EBRs)
    std::uint32_t sectors = 0;
};

// Writes a table of up to four entries and the boot signature into the sector
// `sector` of `image`, leaving the rest of it as it is.
void writePartitionTable(const std::string& image, std::uint64_t sector,
                         const std::vector<PartitionEntry>& entries);

// Copies all of `from` into `image` at byte `offset`.
void placeAt(const std::string& image, std::uint64_t offset, const std::string& from);

// What fsck.fat -n says of the file system at [offset, offset + size) of
// `image` when it finds a fault; empty when it finds none.
std::string fsckFaults(const std::string& image, std::uint64_t offset, std::uint64_t size);

// The bytes of `image` at [offset, offset + size).
std::string imageBytes(const std::string& image, std::uint64_t offset, std::uint64_t size);

// mtools' "-i" argument for the volume at `offset`.
std::string volumeArgument(const std::string& image, std::uint64_t offset);

}  // namespace files

namespace files {

struct TestVolume {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// An image and its FAT volumes in the order DOS letters them. Each volume
// holds `files`, and VOLUME.TXT saying which volume it is ("1", "2", ...).
struct TestImage {
    std::string path;
    std::vector<TestVolume> volumes;
};

using FileMap = std::map<std::string, std::string>;

// An MBR disk: a FAT16 primary, an extended partition with a FAT12 and a FAT16
// logical drive, then a FAT12 primary in the table's third slot.
TestImage partitionedImage(const std::string& path, const FileMap& files);
// A 1.44 MB floppy: FAT12 from the first byte, no partition table.
TestImage floppyImage(const std::string& path, const FileMap& files);
// A fixed VHD: a FAT16 superfloppy followed by its 512-byte footer.
TestImage fixedVhdImage(const std::string& path, const FileMap& files);
// An MBR disk with one FAT32 partition.
TestImage fat32Image(const std::string& path, const FileMap& files);

}  // namespace files
