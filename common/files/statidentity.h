/*
 * Copies what a successful stat call reported into a FileIdentity, with its numbers in fixed-width
 * types; the caller must have checked that call, since the file is marked as existing without a
 * test.
 */
#pragma once

#include <sys/stat.h>

#include "files/identity.h"

namespace files {

// A stat's answer as a FileIdentity, inside the file layer only.
inline FileIdentity identityOf(const struct stat& info) {
    FileIdentity identity;
    identity.exists = true;
    // False for a folder or a device, which still counts as existing.
    identity.regularFile = S_ISREG(info.st_mode);
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::int64_t>(info.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    identity.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    identity.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return identity;
}

}  // namespace files
