/*
 * Finds out whether a folder lies on a network file system and words the refusal to use it. statfs
 * gives the type of the folder's file system, a table turns that into a name, and a name found
 * becomes the message. An empty string means no objection throughout.
 */
#include "data/network_fs.h"

#include <cstdlib>
#include <cstring>

namespace kostra {
namespace {

struct Known {
  unsigned long magic;
  const char* name;
};

// The magic numbers of linux/magic.h and the file systems' own headers.
constexpr Known NetworkFileSystems[] = {
    {0x6969, "NFS"},
    {0x517B, "SMB/CIFS"},      // smbfs
    {0xFF534D42, "SMB/CIFS"},  // cifs
    {0xFE534D42, "SMB/CIFS"},  // smb3
    {0x564C, "NCP"},
    {0x5346414F, "AFS"},
    {0x6B414653, "AFS"},
    {0x73757245, "Coda"},
    {0x00C36400, "Ceph"},
    {0x01021997, "9P"},
    {0x0BD00BD0, "Lustre"},
    {0x47504653, "GPFS"},
    {0x01161970, "GFS2"},
    {0x7461636F, "OCFS2"},
    {0x20030528, "OrangeFS"},
};

}  // namespace

StatFsCall& keyFilesStatFs() {
  static StatFsCall call = ::statfs;
  return call;
}

std::string networkFileSystem(const std::filesystem::path& folder, StatFsCall statfsCall) {
  struct statfs st;
  std::memset(&st, 0, sizeof st);
  // statfs fails on an empty path, which would then pass for a local folder; here it means the
  // current folder.
  const std::string path = folder.empty() ? "." : folder.string();
  if (statfsCall(path.c_str(), &st) != 0) return {};
  // Where f_type is a signed 32-bit field, 0xFF534D42 widens with its upper bits set; the mask
  // brings it back to the table's value.
  const auto magic = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul;
  for (const Known& k : NetworkFileSystems)
    if (k.magic == magic) return k.name;
  return {};
}

std::string sharedFolderRefusal(const std::filesystem::path& folder, const char* setting, StatFsCall statfsCall) {
  // Exactly "1" accepts the folder, before statfs is called; "yes" or "0" leaves the check in
  // force.
  if (setting && std::strcmp(setting, "1") == 0) return {};
  const std::string kind = networkFileSystem(folder, statfsCall);
  if (kind.empty()) return {};
  return "the data folder " + folder.string() + " is on a network file system (" + kind +
         "), whose file locks may not keep a second program on another machine out, and two programs "
         "writing at once corrupt the files. Keep the data files on a local disk, or set "
         "KOSTRA_SHARED_FOLDER=1 to use this folder all the same (see the README).";
}

std::string sharedFolderRefusal(const std::filesystem::path& folder) {
  return sharedFolderRefusal(folder, std::getenv("KOSTRA_SHARED_FOLDER"));
}

}  // namespace kostra
