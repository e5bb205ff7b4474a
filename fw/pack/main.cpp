// fwpack: the module's firmware files (docs/shipping.md).
//   fwpack ffs -o OUT.ffs --pe IMAGE.efi --guid GUID --name UI-NAME --version TEXT
//              [--build-number N] --depex-ppi GUID [--depex-ppi GUID ...]
//   fwpack fv  -o OUT.fv [--block-size BYTES] [--base ADDRESS] FILE.ffs...
// --base: the volume runs in place at ADDRESS; its PE32 images are rebased to where they lie.
// Exit 0 on success, 2 on bad input (a message names the input and the fault); the output is
// written whole or not at all.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pack.h"

namespace {

using fwpack::BadInput;
using fwpack::Bytes;

constexpr size_t kMaxInputBytes = 16u << 20;  // an FFS file cannot be larger

Bytes ReadInput(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw BadInput(path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw BadInput(path + ": not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes) throw BadInput(path + ": larger than 16 MiB");
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(static_cast<size_t>(st.st_size));
  if (!in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw BadInput(path + ": cannot be read");
  return bytes;
}

// Through a temporary file beside the output, renamed into place once complete.
void WriteOutput(const std::string &path, const Bytes &bytes) {
  std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      throw BadInput(path + ": cannot be written");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw BadInput(path + ": cannot be written (" + std::strerror(errno) + ")");
  }
}

uint32_t ParseNumber(const std::string &text, const std::string &option, uint32_t max) {
  char *end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || text[0] == '-' || value > max)
    throw BadInput(option + " \"" + text + "\" is not a number from 0 to " + std::to_string(max));
  return static_cast<uint32_t>(value);
}

int Pack(int argc, char **argv) {
  if (argc < 2) throw BadInput("usage: fwpack ffs|fv -o OUT ... (see fw/pack/main.cpp)");
  std::string mode = argv[1];
  if (mode != "ffs" && mode != "fv") throw BadInput("unknown mode \"" + mode + "\" (ffs or fv)");
  std::string output, pe, guid, name, version;
  uint32_t build_number = 0, block_size = 0x1000, base = 0;
  bool rebase = false;
  std::vector<fwpack::Guid> ppis;
  std::vector<std::string> inputs;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw BadInput(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-o") output = value();
    else if (mode == "ffs" && arg == "--pe") pe = value();
    else if (mode == "ffs" && arg == "--guid") guid = value();
    else if (mode == "ffs" && arg == "--name") name = value();
    else if (mode == "ffs" && arg == "--version") version = value();
    else if (mode == "ffs" && arg == "--build-number") build_number = ParseNumber(value(), arg, 0xFFFF);
    else if (mode == "ffs" && arg == "--depex-ppi") ppis.push_back(fwpack::ParseGuid(value(), arg));
    else if (mode == "fv" && arg == "--block-size") block_size = ParseNumber(value(), arg, 1u << 24);
    else if (mode == "fv" && arg == "--base") base = ParseNumber(value(), arg, 0xFFFFFFFF), rebase = true;
    else if (mode == "fv" && arg.rfind("-", 0) != 0) inputs.push_back(arg);
    else throw BadInput("unknown option \"" + arg + "\" for fwpack " + mode);
  }
  if (output.empty()) throw BadInput("no output file (-o)");

  Bytes result;
  if (mode == "ffs") {
    if (pe.empty() || guid.empty() || name.empty() || version.empty())
      throw BadInput("fwpack ffs needs --pe, --guid, --name and --version");
    fwpack::PeimFile file;
    file.name = fwpack::ParseGuid(guid, "--guid");
    file.pe32 = ReadInput(pe);
    file.pe32_source = pe;
    file.depex = fwpack::DepexAllOf(ppis);
    file.ui_name = name;
    file.version = version;
    file.build_number = static_cast<uint16_t>(build_number);
    result = fwpack::BuildPeimFile(file);
  } else {
    if (inputs.empty()) throw BadInput("fwpack fv needs at least one FFS file");
    std::vector<fwpack::VolumeInput> files;
    for (const std::string &path : inputs) files.push_back({ReadInput(path), path});
    result = fwpack::BuildVolume(files, block_size, rebase ? &base : nullptr);
  }
  WriteOutput(output, result);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Pack(argc, argv);
  } catch (const BadInput &e) {
    std::cerr << "fwpack: " << e.what() << "\n";
    return 2;
  }
}
