// "The current one": the machine, PCD database or EC PPI that module calls reach while a
// board runs. Firmware interfaces without a This pointer (hw, PCD_PPI, the EC PPI) need it.
#pragma once

namespace sim {

template <typename T>
class Current {
 public:
  static T *Get() { return current_; }

  // Makes an instance current for the scope's lifetime; scopes nest.
  class Scope {
   public:
    explicit Scope(T *instance) : previous_(current_) { current_ = instance; }
    explicit Scope(T &instance) : Scope(&instance) {}
    ~Scope() { current_ = previous_; }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

   private:
    T *previous_;
  };

 private:
  static inline T *current_ = nullptr;
};

}  // namespace sim
