// Output written whole or not at all (output_file.h).
#include "tools/peisim/support/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/peisim/support/scenario_file.h"

namespace peisim {

OutputFile::OutputFile(const std::string &path, std::ostream &out) : path_(path), out_(out) {
  if (path_.empty()) return;
  target_ = path_;
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char *resolved = ::realpath(path_.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    } else {  // a link to a file still to be made: the file it names
      // realpath fails when the link's file does not exist yet, so the link is read by hand;
      // readlink adds no terminator, hence the length n.
      char link[4096];
      const ssize_t n = ::readlink(path_.c_str(), link, sizeof link - 1);
      if (n > 0) {
        const std::string to(link, static_cast<size_t>(n));
        const size_t slash = path_.rfind('/');
        // A relative link counts from its own folder: out/latest pointing to run1.txt gives
        // out/run1.txt.
        target_ = to[0] == '/' || slash == std::string::npos ? to : path_.substr(0, slash + 1) + to;
      }
    }
  }
  if (::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) throw BadInput("cannot write " + path_ + ": is a directory");
    // partial_ stays empty here, which tells Commit and the destructor there is nothing to rename
    // or unlink.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    // Beside the target, so the rename in Commit stays within one filesystem.
    partial_ = target_ + ".partial-XXXXXX";
    fd_ = ::mkstemp(partial_.data());  // a new file of this process's own: no link followed
    if (fd_ >= 0) {
      // umask can be read only by setting it, so it is put back at once. mkstemp creates the file
      // with mode 0600; a mask of 022 makes it 0644, as an ordinary new file would be.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd_, 0666 & ~mask);
    } else {
      partial_.clear();
    }
  }
  if (fd_ < 0) throw BadInput("cannot write " + path_ + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!partial_.empty() && !committed_) ::unlink(partial_.c_str());
}

void OutputFile::Write(const std::string &text) {
  if (path_.empty()) {
    out_ << text;
    return;
  }
  // write may take only part of the text, so the loop goes on from done.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as a full disk.
    if (n <= 0) throw BadInput("cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(n);
  }
}

void OutputFile::Commit() {
  if (path_.empty()) {
    out_.flush();
    return;
  }
  const int fd = fd_;
  // Given up before closing, so the destructor cannot close the same number twice.
  fd_ = -1;
  // On disk before it takes the name: a crash after the rename must not leave it short.
  if (!partial_.empty() && ::fsync(fd) != 0) {
    // close may change errno, so the fsync error is kept first.
    const int error = errno;
    ::close(fd);
    throw BadInput("cannot write " + path_ + ": " + std::strerror(error));
  }
  if (::close(fd) != 0) throw BadInput("cannot write " + path_ + ": " + std::strerror(errno));
  if (partial_.empty()) return;
  if (::rename(partial_.c_str(), target_.c_str()) != 0) throw BadInput("cannot write " + path_ + ": " + std::strerror(errno));
  // Set only after the rename: on any earlier throw the destructor still unlinks the partial file.
  committed_ = true;
}

}  // namespace peisim
