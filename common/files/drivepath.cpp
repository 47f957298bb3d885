#include "files/drivepath.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "files/imagedrive.h"
#include "files/paths.h"

namespace files {

namespace fs = std::filesystem;

namespace {

bool isDriveLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// The entry of `folder` called `name`: itself when it exists as written, else
// the first (in sorted order, so the answer is stable) that differs only in
// case, else nothing.
std::optional<std::string> findEntry(const fs::path& folder, const std::string& name) {
    std::error_code error;
    if (fs::symlink_status(folder / name, error).type() != fs::file_type::not_found && !error) {
        return name;
    }
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string entry = it->path().filename().string();
        if (sameIgnoringCase(entry, name)) {
            matches.push_back(std::move(entry));
        }
    }
    if (matches.empty()) {
        return std::nullopt;
    }
    return *std::min_element(matches.begin(), matches.end());
}

// On first use, drive c: is a link to a folder of its own beside the drive
// table, as compatibility layers lay it out.
void prepareDrives(const fs::path& dataFolder) {
    std::error_code error;
    const fs::path devices = dataFolder / "dosdevices";
    fs::create_directories(devices, error);
    const fs::path driveC = devices / "c:";
    if (fs::symlink_status(driveC, error).type() != fs::file_type::not_found) {
        return;
    }
    fs::create_directory(dataFolder / "drive_c", error);
    fs::create_directory_symlink("../drive_c", driveC, error);
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// The letter's entry in `devices` and what it ends at, when that is an image.
bool isImage(const struct stat& info) {
    return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

bool sameImage(const struct stat& a, const struct stat& b) {
    if (S_ISBLK(a.st_mode) || S_ISBLK(b.st_mode)) {
        return S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How many letters before `letter` name the same image.
int volumeIndex(const fs::path& devices, char letter, const struct stat& image) {
    std::vector<char> letters;
    std::error_code error;
    for (fs::directory_iterator it(devices, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat info;
        if (name.size() == 2 && name[1] == ':' && isDriveLetter(name[0]) &&
            ::stat(it->path().c_str(), &info) == 0 && sameImage(info, image)) {
            letters.push_back(lower(name[0]));
        }
    }
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    return static_cast<int>(std::lower_bound(letters.begin(), letters.end(), letter) -
                            letters.begin());
}

}  // namespace

Location locate(const std::string& dosPath, const std::string& dataFolder) {
#ifndef _WIN32
    if (!holdsNul(dosPath) && dosPath.size() >= 2 && isDriveLetter(dosPath[0]) &&
        dosPath[1] == ':') {
        prepareDrives(dataFolder);
        const fs::path devices = fs::path(dataFolder) / "dosdevices";
        const char letter = lower(dosPath[0]);
        const std::optional<std::string> entry = findEntry(devices, std::string{letter, ':'});
        struct stat image;
        if (entry && ::stat((devices / *entry).c_str(), &image) == 0 && isImage(image)) {
            std::error_code error;
            fs::path file = fs::canonical(devices / *entry, error);
            if (error) {
                file = devices / *entry;
            }
            std::string inside;
            for (const std::string& part : components(std::string_view(dosPath).substr(2))) {
                inside += "/" + part;
            }
            return Location(imageDrive(file.string(), volumeIndex(devices, letter, image), dosPath),
                            inside.empty() ? "/" : inside);
        }
    }
#endif
    return Location(hostPath(dosPath, dataFolder));
}

std::string hostPath(const std::string& dosPath, const std::string& dataFolder) {
    if (holdsNul(dosPath)) {
        // The system would see only the part before the NUL ("c:.." is the
        // folder above the drive); this way it sees no name at all.
        return std::string(1, '\0') + dosPath;
    }
#ifdef _WIN32
    (void)dataFolder;
    return dosPath;
#else
    if (dosPath.size() < 2 || !isDriveLetter(dosPath[0]) || dosPath[1] != ':') {
        std::string host = dosPath;
        std::replace(host.begin(), host.end(), '\\', '/');
        return host;
    }
    prepareDrives(dataFolder);

    fs::path host = fs::path(dataFolder) / "dosdevices";
    std::vector<std::string> parts = components(std::string_view(dosPath).substr(2));
    parts.insert(parts.begin(), std::string{lower(dosPath[0]), ':'});
    // Once a component is missing, nothing below it can exist: the rest is
    // kept as written, so that a new file gets the name it was given.
    bool exists = true;
    for (const std::string& part : parts) {
        std::optional<std::string> entry = exists ? findEntry(host, part) : std::nullopt;
        exists = entry.has_value();
        host /= entry ? *entry : part;
    }
    return host.string();
#endif
}

}  // namespace files
