/*
 * Builds disk images by letting mkfs.fat and mtools fill plain files, then copying those file
 * systems into a larger image behind partition tables written byte by byte. Programs run through
 * runProgram, which points mtools at a shared configuration file. The partitioned builders size
 * the image first, then write the tables and add the volumes, recording each one's byte offset and
 * size. A failed mkfs.fat, mcopy or image write throws, so a test does not go on with half an
 * image.
 */
#include "fatimage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "scratch.h"

// POSIX leaves this declaration to the program. The child receives it, and with it the MTOOLSRC
// set in runProgram.
extern char** environ;

namespace files {

namespace {

std::string mtoolsConfig() {
    // The tests' own calls of mtools need the same relaxed check as the programs.
    static const std::string path = [] {
        // Written once per process, on the first call.
        const std::string file = std::filesystem::temp_directory_path() / "fat-tests-mtoolsrc";
        putFileBytes(file, "mtools_skip_check=1\n");
        return file;
    }();
    return path;
}

}  // namespace

// Gives 127 when the program cannot be started and 128 when it did not exit normally, for instance
// after a signal. `argv` needs at least the program's name. MTOOLSRC stays set in this process
// afterwards.
int runProgram(const std::vector<std::string>& argv, std::string* output) {
    ::setenv("MTOOLSRC", mtoolsConfig().c_str(), 1);
    std::string pattern = std::filesystem::temp_directory_path() / "fat-test-output-XXXXXX";
    // mkstemp fills in the X's in place. Output goes to a file, not a pipe, because it is read
    // only after the child ends, and a full pipe would block the child forever.
    const int out = ::mkstemp(pattern.data());
    ::unlink(pattern.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    // Both streams share one open file and so one position: their output is interleaved, not
    // overwritten.
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    // A program that asks a question gets end of file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> pointers;
    // posix_spawnp wants writable strings. `pointers` refers into this copy, which must not change
    // before the call.
    std::vector<std::string> copy = argv;
    for (std::string& argument : copy) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, copy[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0) {
        ::waitpid(child, &status, 0);
    }
    if (output) {
        output->clear();
        char buffer[4096];
        // The child's writes moved the shared position to the end, so reading uses offsets of its
        // own from 0.
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(out, buffer, sizeof buffer, at);
            if (got <= 0) {
                break;
            }
            output->append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
    }
    ::close(out);
    if (spawned != 0) {
        return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void makeFat(const std::string& path, unsigned kib, int bits,
             const std::map<std::string, std::string>& files) {
    // mkfs.fat -C refuses a file that already exists.
    std::filesystem::remove(path);
    std::string said;
    // With one sector per cluster, the size nearly equals the cluster count: 16384 KiB give about
    // 32768 clusters, which suits FAT16, and 40960 KiB about 81920, enough for FAT32.
    if (runProgram({"mkfs.fat", "-C", "-F", std::to_string(bits), "-s", "1", "-S", "512", path,
                    std::to_string(kib)},
                   &said) != 0) {
        throw std::runtime_error("mkfs.fat failed: " + said);
    }
    const std::string source = path + ".file";
    for (const auto& [name, bytes] : files) {
        std::string folder;
        // For "A/B/C.TXT" this makes "A" and then "A/B". The option -D s skips folders that exist;
        // the exit code is ignored, since a folder that is really missing makes mcopy fail below.
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            folder = name.substr(0, slash);
            runProgram({"mmd", "-D", "s", "-i", path, "::/" + folder});
        }
        putFileBytes(source, bytes);
        if (runProgram({"mcopy", "-i", path, source, "::/" + name}, &said) != 0) {
            throw std::runtime_error("mcopy failed: " + said);
        }
    }
    std::filesystem::remove(source);
}

void writePartitionTable(const std::string& image, std::uint64_t sector,
                         const std::vector<PartitionEntry>& entries) {
    // Four entries of 16 bytes and the two signature bytes: starting at byte 446, they end exactly
    // at the sector's 512.
    unsigned char table[66] = {};
    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        unsigned char* p = table + 16 * i;
        p[4] = static_cast<unsigned char>(entries[i].type);
        for (int b = 0; b < 4; ++b) {
            // Little-endian: a start of 2048 (0x800) is stored as 00 08 00 00.
            p[8 + b] = static_cast<unsigned char>(entries[i].start >> (8 * b));
            p[12 + b] = static_cast<unsigned char>(entries[i].sectors >> (8 * b));
        }
    }
    table[64] = 0x55;
    table[65] = 0xAA;
    // Without O_TRUNC the rest of the image survives. If opening fails, the write fails as well
    // and the function throws.
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT, 0644);
    const bool written =
        ::pwrite(fd, table, sizeof table, static_cast<off_t>(sector * 512 + 446)) == sizeof table;
    ::close(fd);
    if (!written) {
        throw std::runtime_error("cannot write a partition table into " + image);
    }
}

void placeAt(const std::string& image, std::uint64_t offset, const std::string& from) {
    const std::string bytes = fileBytes(from);
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT, 0644);
    const bool written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                         static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written) {
        throw std::runtime_error("cannot place " + from + " into " + image);
    }
}

std::string imageBytes(const std::string& image, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    const int fd = ::open(image.c_str(), O_RDONLY);
    const ssize_t got = ::pread(fd, bytes.data(), size, static_cast<off_t>(offset));
    ::close(fd);
    // A range past the end gives fewer bytes than asked for, and a failed read gives none.
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

std::string fsckFaults(const std::string& image, std::uint64_t offset, std::uint64_t size) {
    // fsck.fat expects the file system at the first byte, so the volume is cut out into a file of
    // its own.
    const std::string copy = image + ".fsck";
    putFileBytes(copy, imageBytes(image, offset, size));
    std::string said;
    const int code = runProgram({"fsck.fat", "-n", copy}, &said);
    std::filesystem::remove(copy);
    return code == 0 ? std::string() : said;
}

std::string volumeArgument(const std::string& image, std::uint64_t offset) {
    // mtools takes the byte offset after "@@": sector 2048 becomes "@@1048576".
    return image + "@@" + std::to_string(offset);
}

}  // namespace files

namespace files {

namespace {

FileMap withMarker(const FileMap& files, int volume) {
    FileMap all = files;
    // Replaces a VOLUME.TXT that the caller passed in.
    all["VOLUME.TXT"] = std::to_string(volume);
    return all;
}

TestVolume addVolume(const std::string& image, std::uint64_t sector, unsigned kib, int bits,
                     const FileMap& files, int volume) {
    const std::string part = image + ".part";
    makeFat(part, kib, bits, withMarker(files, volume));
    placeAt(image, sector * 512, part);
    std::filesystem::remove(part);
    // Widened before multiplying, so the size is computed in 64 bits.
    return {sector * 512, std::uint64_t{kib} * 1024};
}

void sizeImage(const std::string& path, std::uint64_t sectors) {
    std::filesystem::remove(path);
    putFileBytes(path, "");
    std::filesystem::resize_file(path, sectors * 512);
}

}  // namespace

TestImage partitionedImage(const std::string& path, const FileMap& files) {
    sizeImage(path, 61440);
    // The entries adjoin: 2048 + 32768 = 34816, + 24576 = 59392, + 2048 = 61440, the image's end.
    writePartitionTable(path, 0, {{0x06, 2048, 32768}, {0x05, 34816, 24576}, {0x01, 59392, 2048}});
    // The two starts have different bases. The drive counts from this table's sector, 34816 + 2048
    // = 36864; the link counts from the extended partition's start, 34816 + 6144 = 40960, where
    // the next table goes.
    writePartitionTable(path, 34816, {{0x01, 2048, 4096}, {0x05, 6144, 18432}});
    writePartitionTable(path, 40960, {{0x06, 2048, 16384}});
    TestImage image{path, {}};
    image.volumes.push_back(addVolume(path, 2048, 16384, 16, files, 1));
    image.volumes.push_back(addVolume(path, 36864, 2048, 12, files, 2));
    image.volumes.push_back(addVolume(path, 43008, 8192, 16, files, 3));
    // Third in the main table but lettered last, after both logical drives, hence number 4.
    image.volumes.push_back(addVolume(path, 59392, 1024, 12, files, 4));
    return image;
}

TestImage floppyImage(const std::string& path, const FileMap& files) {
    makeFat(path, 1440, 12, withMarker(files, 1));
    return {path, {{0, 1440 * 1024}}};
}

TestImage fixedVhdImage(const std::string& path, const FileMap& files) {
    makeFat(path, 16384, 16, withMarker(files, 1));
    std::string footer(512, '\0');
    footer.replace(0, 8, "conectix");
    // The type is a four-byte field at 60 to 63, so its lowest byte comes last. The replacements
    // keep the length, so the footer stays 512 bytes.
    footer[63] = 2;  // fixed disk, big-endian
    footer.replace(508, 4, "FOOT");
    const std::string raw = fileBytes(path);
    putFileBytes(path, raw + footer);
    // The size leaves out the footer, which is not part of the volume.
    return {path, {{0, 16384 * 1024}}};
}

TestImage fat32Image(const std::string& path, const FileMap& files) {
    sizeImage(path, 2048 + 81920);
    writePartitionTable(path, 0, {{0x0C, 2048, 81920}});
    TestImage image{path, {}};
    // 40960 KiB are 81920 sectors, which fill the partition exactly.
    image.volumes.push_back(addVolume(path, 2048, 40960, 32, files, 1));
    return image;
}

}  // namespace files
