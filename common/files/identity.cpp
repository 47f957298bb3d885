/*
 * Takes a file's identity with one stat that follows links, and reports a change only when a
 * regular file now at the remembered path differs from the one seen.
 */
#include "files/identity.h"

#include "files/paths.h"
#include "files/statidentity.h"

namespace files {

FileIdentity identifyFile(const std::string& path) {
    struct stat info;
    if (holdsNul(path) || ::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return identityOf(info);
}

bool KnownFile::changedBehind(const std::string& path) const {
    if (!seen_.exists || path != path_) {
        return false;
    }
    const FileIdentity now = identifyFile(path);
    return now.regularFile && now != seen_;
}

}  // namespace files
