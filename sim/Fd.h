// Move-only owner of one file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace sim {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : Value(fd) {}
    Fd(Fd&& other) noexcept : Value(std::exchange(other.Value, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            Value = std::exchange(other.Value, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return Value; }
    bool Valid() const { return Value >= 0; }
    // Don't retry close on EINTR: the descriptor is gone either way on Linux.
    void Reset() {
        if (Value >= 0)
            ::close(Value);
        Value = -1;
    }

  private:
    int Value = -1;
};

} // namespace sim
