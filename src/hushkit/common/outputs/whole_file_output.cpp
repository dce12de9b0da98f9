#include "hushkit/common/outputs/whole_file_output.h"

#include "platform/output_file.h"
#include "platform/path_text.h"

namespace hush {

bool WriteWholeFile(const std::string& path, const std::string& bytes, bool replace,
                    const std::vector<FileIdentity>& inputs, std::string& error) {
  DeferInterrupts(true);
  bool written = false;
  {
    OutputFile file;
    written = file.Create(DirectoryOf(path), BaseName(path), error) &&
              file.Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), error) &&
              file.Commit(path, replace, error, inputs);
  }
  if (written) {
    // The file is in place: an interrupt now is too late to keep the old one.
    DropLateInterrupts();
    return true;
  }
  DeferInterrupts(false);
  EndIfInterrupted();
  return false;
}

}  // namespace hush
