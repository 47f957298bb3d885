/*
 * Gives readImageLayout whole disk images and checks either the volumes it finds or the reason it
 * gives for refusing. The images are built in a scratch folder, some then cut, patched or given
 * another partition table, and layoutOf serves their bytes from memory through a read callback.
 * Good images are compared with the offsets and sizes their builder reported, in the order DOS
 * gives out letters. Refused ones must say what was found and offer advice.
 */
#include "files/partitions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fatimage.h"
#include "scratch.h"

using namespace files;

namespace {

ImageLayout layoutOf(const std::string& path) {
    const std::string bytes = fileBytes(path);
    return readImageLayout(
        [&bytes](std::uint64_t offset, void* into, std::size_t size) {
            // The offset is checked first so that the subtraction cannot wrap around. With 1000
            // bytes, a read of 200 at offset 900 is refused because only 100 are left.
            if (offset > bytes.size() || size > bytes.size() - offset) {
                return false;
            }
            bytes.copy(static_cast<char*>(into), size, offset);
            return true;
        },
        bytes.size());
}

// Overwrites part of an image. placeAt takes the new bytes from a file, so they pass through a
// temporary one beside the image.
void patch(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    const std::string name = path + ".patch";
    putFileBytes(name, bytes);
    placeAt(path, offset, name);
    std::filesystem::remove(name);
}

const FileMap kFiles = {{"CONFIG.SYS", "FILES=30\r\n"}};

TEST(ImageLayout, VolumesOfEachKindOfImageInTheOrderDosLettersThem) {
    ScratchFolder scratch;
    struct Case {
        const char* name;
        TestImage image;
        std::vector<FatKind> kinds;
    };
    const Case cases[] = {
        {"partitioned",
         partitionedImage(scratch / "disk.img", kFiles),
         {FatKind::Fat16, FatKind::Fat12, FatKind::Fat16, FatKind::Fat12}},
        {"floppy", floppyImage(scratch / "floppy.img", kFiles), {FatKind::Fat12}},
        {"fixed VHD", fixedVhdImage(scratch / "disk.vhd", kFiles), {FatKind::Fat16}},
        {"FAT32", fat32Image(scratch / "fat32.img", kFiles), {FatKind::Fat32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageLayout layout = layoutOf(c.image.path);
        ASSERT_TRUE(layout) << layout.found;
        // Has to stop the test on a mismatch, because the loop uses one index for the volumes
        // found and the volumes expected.
        ASSERT_EQ(layout.volumes.size(), c.image.volumes.size());
        for (std::size_t i = 0; i < layout.volumes.size(); ++i) {
            EXPECT_EQ(layout.volumes[i].offset, c.image.volumes[i].offset) << i;
            EXPECT_EQ(layout.volumes[i].size, c.image.volumes[i].size) << i;
            EXPECT_EQ(layout.volumes[i].kind, c.kinds[i]) << i;
        }
    }
}

TEST(ImageLayout, FirstFatPrimaryComesFirstWhereverItStandsInTheTable) {
    ScratchFolder scratch;
    const TestImage image = partitionedImage(scratch / "disk.img", kFiles);
    // The FAT12 primary moves to the first slot, the FAT16 one to the third.
    writePartitionTable(image.path, 0,
                        {{0x01, 59392, 2048}, {0x05, 34816, 24576}, {0x06, 2048, 32768}});
    // The FAT12 partition is now the first primary in the table and comes first, the two logical
    // drives follow, and the FAT16 one comes last. In the builder's numbering that is 3, 1, 2, 0.
    const ImageLayout layout = layoutOf(image.path);
    ASSERT_EQ(layout.volumes.size(), 4u);
    EXPECT_EQ(layout.volumes[0].offset, image.volumes[3].offset);
    EXPECT_EQ(layout.volumes[1].offset, image.volumes[1].offset);
    EXPECT_EQ(layout.volumes[2].offset, image.volumes[2].offset);
    EXPECT_EQ(layout.volumes[3].offset, image.volumes[0].offset);
}

TEST(ImageLayout, ImagesThatCannotServeAreRefusedSayingWhatWasFound) {
    ScratchFolder scratch;
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;  // builds the image, returns its path
        const char* found;
    };
    auto partitioned = [&](const std::string& name) {
        return partitionedImage(scratch / name, kFiles).path;
    };
    auto floppy = [&](const std::string& name) { return floppyImage(scratch / name, kFiles).path; };
    // All cases share one scratch folder, so each passes a file name of its own. The path handed
    // to make is not used, which is why the loop below passes an empty one.
    auto blank = [&](const std::string& name, std::size_t size) {
        putFileBytes(scratch / name, std::string(size, '\0'));
        return scratch / name;
    };
    const Case cases[] = {
        {"empty file", [&](auto) { return blank("empty.img", 0); }, "too short"},
        {"zeros", [&](auto) { return blank("zeros.img", 1 << 20); }, "neither a FAT"},
        {"cut inside a logical drive",
         [&](auto) {
             const std::string path = partitioned("cut.img");
             std::filesystem::resize_file(path, 40000 * 512);
             return path;
         },
         "points outside the file"},
        {"cut floppy",
         [&](auto) {
             const std::string path = floppy("cut-floppy.img");
             // The boot sector survives the cut and still states the full size of the floppy,
             // which the file no longer has.
             std::filesystem::resize_file(path, 700 * 1024);
             return path;
         },
         "shorter than the FAT file system"},
        {"primary beyond the end",
         [&](auto) {
             const std::string path = partitioned("far.img");
             writePartitionTable(path, 0, {{0x06, 4000000, 32768}});
             return path;
         },
         "points outside the file"},
        {"chain back to its start",
         [&](auto) {
             const std::string path = partitioned("loop.img");
             // The link in a logical drive's table counts from the start of the extended partition
             // at sector 34816. Its 0 therefore leads back to the first table, whose own link goes
             // 6144 sectors on, to 40960, and so round again.
             writePartitionTable(path, 40960, {{0x06, 2048, 16384}, {0x05, 0, 6144}});
             return path;
         },
         "loops"},
        {"chain onto itself",
         [&](auto) {
             const std::string path = partitioned("self.img");
             // This is the first table of the chain, at the very start of the extended partition,
             // so a link of 0 points to the table itself.
             writePartitionTable(path, 34816, {{0x01, 2048, 4096}, {0x05, 0, 6144}});
             return path;
         },
         "loops"},
        {"damaged FAT",
         [&](auto) {
             const std::string path = floppy("damaged.img");
             patch(path, 512, std::string(512, '\x5A'));
             return path;
         },
         "FAT is damaged"},
        {"FAT type holding nothing",
         [&](auto) {
             const std::string path = blank("hollow.img", 4 << 20);
             // The type promises FAT, but the sectors it points to are all zero. The partition
             // ends at sector 6144 of 8192, so its bounds are not what is refused.
             writePartitionTable(path, 0, {{0x06, 2048, 4096}});
             return path;
         },
         "marked FAT that holds no FAT"},
        {"qcow2",
         [&](auto) {
             // Apart from the signature the file is all zeros, so the signature alone has to
             // settle what it is.
             const std::string p = blank("a.qcow2", 4096);
             patch(p, 0, "QFI\xfb");
             return p;
         },
         "qcow2"},
        {"VDI",
         [&](auto) {
             const std::string p = blank("a.vdi", 4096);
             patch(p, 0, "<<< Oracle VM VirtualBox Disk Image >>>\n");
             patch(p, 0x40, "\x7f\x10\xda\xbe");
             return p;
         },
         "VDI"},
        {"VMDK",
         [&](auto) {
             const std::string p = blank("a.vmdk", 4096);
             patch(p, 0, "KDMV");
             return p;
         },
         "VMDK"},
        {"VHDX",
         [&](auto) {
             const std::string p = blank("a.vhdx", 4096);
             patch(p, 0, "vhdxfile");
             return p;
         },
         "VHDX"},
        {"dynamic VHD",
         [&](auto) {
             const std::string p = blank("dyn.vhd", 8192);
             std::string footer = "conectix";
             footer.resize(512, '\0');
             footer[63] = 3;
             // A dynamic VHD carries its footer twice, at the start of the file and in its last
             // 512 bytes, here at 8192 - 512 = 7680.
             patch(p, 0, footer);
             patch(p, 8192 - 512, footer);
             return p;
         },
         "dynamic or differencing VHD"},
        {"GPT",
         [&](auto) {
             const std::string p = blank("gpt.img", 1 << 20);
             writePartitionTable(p, 0, {{0xEE, 1, 2047}});
             // The GPT header stands in sector 1, right behind the partition table that only
             // guards the disk.
             patch(p, 512, "EFI PART");
             return p;
         },
         "GPT"},
        {"NTFS partition",
         [&](auto) {
             const std::string p = blank("ntfs.img", 4 << 20);
             writePartitionTable(p, 0, {{0x07, 2048, 4096}});
             return p;
         },
         "only an NTFS or exFAT partition"},
        {"ext partition",
         [&](auto) {
             const std::string p = blank("ext.img", 4 << 20);
             writePartitionTable(p, 0, {{0x83, 2048, 4096}});
             return p;
         },
         "only a Linux (ext) partition"},
        {"ext file system",
         [&](auto) {
             const std::string p = blank("ext-fs.img", 1 << 20);
             // The ext superblock begins at byte 1024 and has its magic number 56 bytes in, at
             // 1080.
             patch(p, 1024 + 56, "\x53\xEF");
             return p;
         },
         "ext file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageLayout layout = layoutOf(c.make(""));
        EXPECT_FALSE(layout);
        EXPECT_NE(layout.found.find(c.found), std::string::npos) << layout.found;
        // A refusal must also tell the user what to do, not only what is wrong.
        EXPECT_FALSE(layout.advice.empty());
    }
}

TEST(ImageLayout, ContainerFormatsAreToldToConvertAndFatlessOnesToUseFat) {
    ScratchFolder scratch;
    putFileBytes(scratch / "a.qcow2", std::string("QFI\xfb") + std::string(4092, '\0'));
    // A container can be rescued by converting it, whereas the image of zeros below has nothing to
    // convert, so the two need different advice.
    EXPECT_NE(layoutOf(scratch / "a.qcow2").advice.find("qemu-img convert -O raw"),
              std::string::npos);
    putFileBytes(scratch / "zeros.img", std::string(4096, '\0'));
    EXPECT_NE(layoutOf(scratch / "zeros.img").advice.find("FAT12, FAT16 and FAT32"),
              std::string::npos);
}

}  // namespace
