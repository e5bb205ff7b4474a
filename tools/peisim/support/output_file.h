// Output written whole or not at all: to standard output, or into FILE by way of a file
// beside it, renamed into place once whole (a failed run leaves no half-written FILE). A link
// is followed (the link stays, its file is replaced); a device or FIFO the path names
// (/dev/null, a named pipe) is written in place and never replaced; a folder is refused.
#pragma once

#include <ostream>
#include <string>

namespace peisim {

class OutputFile {
 public:
  // An empty path writes to out. Throws BadInput naming the path when it cannot be opened.
  OutputFile(const std::string &path, std::ostream &out);
  ~OutputFile();  // a file not committed leaves nothing behind
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  void Write(const std::string &text);
  // The file in place, whole; BadInput naming the path when that fails.
  void Commit();

 private:
  std::string path_, target_, partial_;
  std::ostream &out_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace peisim
