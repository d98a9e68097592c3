// Move-only owner of a POSIX file descriptor: the one owner the platform layer and the simulator use.
#pragma once

#include <unistd.h>

#include <utility>

namespace base::posix {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : Fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.Fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    int Release() { return std::exchange(Fd, -1); }

    // Closes the descriptor held (if any) and takes `fd`; returns close()'s result. Don't retry close on
    // EINTR: on Linux the descriptor is gone either way, and a retry could close one another thread just got.
    int Reset(int fd = -1) {
        int result = 0;
        if (Fd >= 0)
            result = ::close(Fd);
        Fd = fd;
        return result;
    }

  private:
    int Fd = -1;
};

} // namespace base::posix
