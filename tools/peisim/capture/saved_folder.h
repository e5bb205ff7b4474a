// A capture kept on disk (peisim capture --save DIR) and read back (--from DIR): a plain
// folder of the copied files under their paths on the captured machine, and manifest.json
// with each file's source, size and SHA-256, the secrets left out and the sources not read.
#pragma once

#include <string>

#include "tools/peisim/capture/raw_capture.h"

namespace peisim {

inline constexpr const char *kManifestName = "manifest.json";

// Writes the folder whole or not at all: it is built beside dir and renamed into place.
// dir must not exist, or be an empty directory. BadInput naming the path otherwise.
void SaveCapture(const RawCapture &raw, const std::string &dir);

// The capture in dir, after checking it against its manifest: a file missing, added,
// changed in size or contents, or not a regular file is BadInput naming its path.
RawCapture LoadSavedCapture(const std::string &dir);

}  // namespace peisim
