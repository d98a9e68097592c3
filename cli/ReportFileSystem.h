// What writing a report file (or any text the host prints whole) asks of the system, one file per backend
// (cli/<backend>/ReportFileSystem.cpp).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace cli::reportfs {

// Why a report file cannot be made or written: the system's error number and, where its text alone would
// not tell the user what to do, a reason in words said in its place.
struct Failure {
    int error = 0;
    std::string reason;
    bool Failed() const { return error != 0 || !reason.empty(); }
};

// One report's file, made ready before the run so that a report that cannot be written costs no run, and
// written at its end.
//
// A name that leads to a regular file, or to nothing yet, gets a temporary file in that file's folder, which
// the commit puts in its place in one step: the file under the name is always a whole report, this run's or
// the one before, and it keeps the permissions (and, where the system lets it, the owner) of the file it
// replaces. Where the system has unnamed files the temporary has no name until the commit, so a run killed
// outright leaves nothing behind. A name that leads to a character device, a FIFO or (on Windows) a device
// name is written into, never replaced. A link in the name's last part is never followed where another user
// could have planted it; what each system counts as that is its backend's.
//
// Destroying it without a commit leaves the name as it was. Used by one thread at a time.
class ReportFile {
  public:
    virtual ~ReportFile() = default;
    // Writes the report with `write` and puts it in place; once. A FIFO that nobody reads fails here, with a
    // reason, rather than hold the run up.
    virtual Failure Commit(const std::function<void(std::FILE*)>& write) = 0;
};

// Where the system keeps the temporary file until the commit. Unnamed falls back to Named on a file system
// that has no unnamed files; tests ask for Named to see that path.
enum class TemporaryKind { Unnamed, Named };

struct Prepared {
    std::unique_ptr<ReportFile> file; //!< null when the name cannot be a report's file
    Failure failure;
};
// Checks the name and makes its file ready (above), before anything runs. Removes temporaries of earlier
// runs killed outright beside it, where they are surely dead and surely the caller's.
Prepared Prepare(const std::string& path, TemporaryKind kind = TemporaryKind::Unnamed);

// A key equal for two names that lead to one file a report would replace (a link to it, another name of the
// same folder, another hard link), different otherwise. Empty for names whose reports do not replace
// anything (devices, FIFOs) and for names Prepare will refuse.
std::string FileKey(const std::string& path);

// The owner of a report's stream: closed when it goes, or earlier by Close where the outcome matters.
class ReportStream {
  public:
    explicit ReportStream(std::FILE* stream) : stream_(stream) {}
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;
    ~ReportStream() { Close(); }

    std::FILE* Get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }
    // Closes it now; false when the close failed (errno says why). Closing a closed stream does nothing.
    bool Close() { return stream_ == nullptr || std::fclose(std::exchange(stream_, nullptr)) == 0; }

  private:
    std::FILE* stream_;
};

// Writes with `write` into `out`, flushes and closes it (closed either way): the first failure, or none.
Failure WriteAndClose(ReportStream& out, const std::function<void(std::FILE*)>& write);

// What `write` writes to the stream it is given, as text; empty when no stream can be made.
std::string CaptureText(const std::function<void(std::FILE*)>& write);

} // namespace cli::reportfs
