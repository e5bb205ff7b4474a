// The board device the end-of-PEI script programs: it acknowledges everything, keeps every
// transaction it takes part in, and answers reads from the scenario's bytes in order (0
// once they run out).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/i2c_bus.h"

namespace sim {

class I2cBoardDevice : public I2cTarget {
 public:
  struct Transaction {
    std::vector<uint8_t> written;
    std::vector<uint8_t> read;
  };

  explicit I2cBoardDevice(std::vector<uint8_t> read_data) : read_data_(std::move(read_data)) {}

  bool Start(bool) override {
    if (!open_) {
      if (transactions_.empty()) transactions_.reserve(128);  // the script's, without regrowth
      transactions_.emplace_back().written.reserve(8);
    }
    open_ = true;
    return true;
  }
  bool Send(uint8_t byte) override {
    transactions_.back().written.push_back(byte);
    return true;
  }
  uint8_t Receive() override {
    const uint8_t byte = next_ < read_data_.size() ? read_data_[next_] : 0;
    ++next_;
    transactions_.back().read.push_back(byte);
    return byte;
  }
  void Stop() override { open_ = false; }

  const std::vector<Transaction> &transactions() const { return transactions_; }

 private:
  std::vector<uint8_t> read_data_;
  size_t next_ = 0;
  bool open_ = false;
  std::vector<Transaction> transactions_;
};

}  // namespace sim
