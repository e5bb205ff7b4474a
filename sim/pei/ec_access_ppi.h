// The EC module's EC access PPI over the embedded-controller model.
#pragma once

#include "ec/ec_client.h"
#include "sim/devices/embedded_controller.h"
#include "sim/machine/current.h"

namespace sim {

class EcAccessPpi {
 public:
  explicit EcAccessPpi(EmbeddedController &ec);
  // Not copyable: the functions in the table reach whichever instance is current, so a copy's
  // table would still act on that instance and its counters.
  EcAccessPpi(const EcAccessPpi &) = delete;
  EcAccessPpi &operator=(const EcAccessPpi &) = delete;

  const EC_ACCESS_PPI *ppi() const { return &ppi_; }
  EmbeddedController &ec() { return ec_; }
  unsigned entered_calls() const { return entered_; }
  unsigned left_calls() const { return left_; }
  void CountEntered() { ++entered_; }
  void CountLeft() { ++left_; }
  // Whether this write of command to the command register is one the scenario makes fail.
  bool TakeWriteFailure(uint8_t command);
  unsigned refused_writes() const { return refused_writes_; }

  static EcAccessPpi *Current() { return sim::Current<EcAccessPpi>::Get(); }
  using Scope = sim::Current<EcAccessPpi>::Scope;

 private:
  EmbeddedController &ec_;
  EC_ACCESS_PPI ppi_{};
  unsigned entered_ = 0;
  unsigned left_ = 0;
  unsigned failed_writes_[256] = {};
  unsigned refused_writes_ = 0;
};

}  // namespace sim
