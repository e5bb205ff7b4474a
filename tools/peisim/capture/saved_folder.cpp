// Saved captures.
#include "tools/peisim/capture/saved_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "sim/board/scenario_io.h"
#include "tools/peisim/capture/sha256.h"
#include "tools/peisim/support/scenario_file.h"

namespace peisim {
namespace {

constexpr const char *kSavedFormat = "peisim-capture-1";
constexpr size_t kMaxSavedFile = 1u << 20;

std::string SavedErrno(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

void SavedMakeDirectories(const std::string &base, const std::string &relative) {
  std::string at = base;
  size_t from = 0;
  for (size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
    at += "/" + relative.substr(from, slash - from);
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) throw BadInput(SavedErrno("cannot create", at));
  }
}

void SavedWriteWhole(const std::string &path, const void *data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw BadInput(SavedErrno("cannot write", path));
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw BadInput(SavedErrno("cannot write", path));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw BadInput(SavedErrno("cannot write", path));
}

void SavedRemoveTree(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    if (DIR *d = ::opendir(path.c_str())) {
      while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") SavedRemoveTree(path + "/" + name);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Every regular file below dir, by relative path; anything else (a link, a device) refused.
void SavedListFiles(const std::string &dir, const std::string &relative, std::set<std::string> &files) {
  const std::string here = relative.empty() ? dir : dir + "/" + relative;
  DIR *d = ::opendir(here.c_str());
  if (d == nullptr) throw BadInput(SavedErrno("cannot read", here));
  std::vector<std::string> names;
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  for (const std::string &name : names) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat info {};
    if (::lstat((dir + "/" + path).c_str(), &info) != 0) throw BadInput(SavedErrno("cannot read", dir + "/" + path));
    if (S_ISDIR(info.st_mode)) SavedListFiles(dir, path, files);
    else if (S_ISREG(info.st_mode)) files.insert(path);
    else throw BadInput(dir + "/" + path + ": not a regular file; a saved capture holds only copied files");
  }
}

// A manifest path stays inside the folder: relative, no empty, "." or ".." parts.
bool SavedSafeRelative(const std::string &path) {
  if (path.empty() || path.front() == '/' || path.size() > 1024) return false;
  size_t from = 0;
  for (;;) {
    const size_t slash = path.find('/', from);
    const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

std::vector<uint8_t> SavedReadFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw BadInput(SavedErrno("cannot read", path));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string message = SavedErrno("cannot read", path);
      ::close(fd);
      throw BadInput(message);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kMaxSavedFile) {
      ::close(fd);
      throw BadInput(path + ": larger than any file a capture copies (1 MiB)");
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

void SaveCapture(const RawCapture &raw, const std::string &dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw BadInput(dir + ": exists and is not a directory");
    bool empty = true;
    if (DIR *d = ::opendir(dir.c_str())) {
      while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        empty = empty && (name == "." || name == "..");
      }
      ::closedir(d);
    }
    if (!empty) throw BadInput(dir + ": not empty; a capture is saved into a new or empty directory");
  }
  std::string parent = dir;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  std::string partial = parent + ".partial-XXXXXX";
  if (::mkdtemp(partial.data()) == nullptr) throw BadInput(SavedErrno("cannot create", dir));
  ::chmod(partial.c_str(), 0755);
  try {
    sim::Json files = sim::Json::array();
    for (const auto &[path, bytes] : raw.files) {
      SavedMakeDirectories(partial, path);
      SavedWriteWhole(partial + "/" + path, bytes.data(), bytes.size());
      auto source = raw.sources.find(path);
      files.push_back({{"path", path},
                       {"source", source == raw.sources.end() ? "" : source->second},
                       {"size", bytes.size()},
                       {"sha256", Sha256Hex(bytes)}});
    }
    sim::Json withheld = sim::Json::array();
    for (const WithheldFile &w : raw.withheld) withheld.push_back({{"path", w.path}, {"name", w.name}, {"size", w.size}});
    sim::Json notes = sim::Json::array();
    for (const auto &n : raw.notes) notes.push_back({{"source", n.source}, {"path", n.path}, {"reason", n.reason}});
    sim::Json seen = sim::Json::array();
    for (const auto &[name, present] : raw.seen) {
      if (present) seen.push_back(name);
    }
    const sim::Json manifest = {{"format", kSavedFormat}, {"files", files}, {"withheld", withheld},
                                {"not_read", notes},      {"directories_seen", seen}};
    const std::string text = manifest.dump(2) + "\n";
    SavedWriteWhole(partial + "/" + kManifestName, text.data(), text.size());
    if (::stat(dir.c_str(), &info) == 0 && ::rmdir(dir.c_str()) != 0) throw BadInput(SavedErrno("cannot replace", dir));
    if (::rename(partial.c_str(), dir.c_str()) != 0) throw BadInput(SavedErrno("cannot create", dir));
  } catch (...) {
    SavedRemoveTree(partial);
    throw;
  }
}

RawCapture LoadSavedCapture(const std::string &dir) {
  const std::string manifest_path = dir + "/" + kManifestName;
  const std::vector<uint8_t> manifest_bytes = SavedReadFile(manifest_path);
  sim::Json manifest;
  try {
    manifest = sim::Json::parse(manifest_bytes.begin(), manifest_bytes.end());
  } catch (const std::exception &e) {
    throw BadInput(manifest_path + ": not JSON: " + e.what());
  }
  auto bad = [&](const std::string &what) { return BadInput(manifest_path + ": " + what); };
  if (!manifest.is_object() || manifest.value("format", "") != kSavedFormat) {
    throw bad(std::string("not a saved capture (expected \"format\": \"") + kSavedFormat + "\")");
  }
  for (const char *key : {"files", "withheld", "not_read", "directories_seen"}) {
    if (!manifest.contains(key) || !manifest[key].is_array()) throw bad(std::string("\"") + key + "\" must be a list");
  }
  RawCapture raw;
  raw.origin = dir;
  std::set<std::string> listed;
  // What the folder holds, before anything is read: a link or device anywhere is refused, so
  // that no file the manifest lists is read from outside the folder.
  std::set<std::string> present;
  SavedListFiles(dir, "", present);
  try {
    for (const sim::Json &f : manifest["files"]) {
      const std::string path = f.at("path").get<std::string>();
      if (!SavedSafeRelative(path) || path == kManifestName) throw bad("file path \"" + sim::Cut(path) + "\" leaves the folder");
      if (!listed.insert(path).second) throw bad("\"" + sim::Cut(path) + "\" is listed twice");
      const std::string full = dir + "/" + path;
      if (present.count(path) == 0) throw BadInput(full + ": missing from the saved capture (listed in its manifest)");
      std::vector<uint8_t> bytes = SavedReadFile(full);
      if (bytes.size() != f.at("size").get<uint64_t>()) {
        throw BadInput(full + ": holds " + std::to_string(bytes.size()) + " bytes, the manifest says " +
                       std::to_string(f.at("size").get<uint64_t>()) + ": the file was changed after the capture");
      }
      if (Sha256Hex(bytes) != f.at("sha256").get<std::string>()) {
        throw BadInput(full + ": its SHA-256 differs from the manifest's: the file was changed after the capture");
      }
      raw.sources[path] = f.value("source", "");
      raw.files[path] = std::move(bytes);
    }
    for (const sim::Json &w : manifest["withheld"]) {
      raw.withheld.push_back({w.at("path").get<std::string>(), w.at("name").get<std::string>(), w.at("size").get<uint32_t>()});
    }
    for (const sim::Json &n : manifest["not_read"]) {
      raw.notes.push_back({n.at("source").get<std::string>(), n.at("path").get<std::string>(), n.at("reason").get<std::string>()});
    }
    for (const sim::Json &s : manifest["directories_seen"]) raw.seen[s.get<std::string>()] = true;
  } catch (const sim::Json::exception &e) {
    throw bad(std::string("malformed entry: ") + e.what());
  }
  for (const std::string &path : present) {
    if (path != kManifestName && listed.count(path) == 0) {
      throw BadInput(dir + "/" + path + ": not in the manifest; a saved capture holds only the files it lists");
    }
  }
  return raw;
}

}  // namespace peisim
