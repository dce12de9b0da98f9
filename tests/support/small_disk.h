// A tmpfs of 1 MiB mounted for one end-to-end case, for the runs that must
// meet a full disk. Only root may mount; mounted() says whether it worked.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace hush {

class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;    ///< the mount point
  bool mounted_ = false;  ///< the tmpfs is mounted there
};

}  // namespace hush
