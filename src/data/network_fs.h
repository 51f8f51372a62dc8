#pragma once
#include <sys/statfs.h>

#include <filesystem>
#include <string>

// Whether a data folder lies on a network file system. Over such a file
// system the locks that keep a second writer out (folder_lock.h, os_file.h)
// are not carried everywhere (flock over SMB before Linux 5.5 not at all,
// over NFS only where the server supports locking), and two programs writing
// at once corrupt the files. So the program and the tools refuse such a
// folder unless KOSTRA_SHARED_FOLDER=1 says the user accepts that.

namespace kostra {

// The statfs call, so that a test can say what file system a folder is on.
using StatFsCall = int (*)(const char* path, struct statfs* out);

// The statfs call by which the key files learn whether their folder is on a
// network file system (key_tree.h, writeClean): ::statfs unless a test puts
// another in its place.
StatFsCall& keyFilesStatFs();

// The network file system's name ("NFS", "SMB/CIFS", ...), empty for a local
// one or one that statfs cannot tell.
std::string networkFileSystem(const std::filesystem::path& folder, StatFsCall statfsCall = ::statfs);

// Why the folder is not used: empty when it is local, or when `setting` (the
// value of KOSTRA_SHARED_FOLDER, null when unset) is "1".
std::string sharedFolderRefusal(const std::filesystem::path& folder, const char* setting,
                                StatFsCall statfsCall = ::statfs);

// The same with KOSTRA_SHARED_FOLDER from the environment.
std::string sharedFolderRefusal(const std::filesystem::path& folder);

}  // namespace kostra
