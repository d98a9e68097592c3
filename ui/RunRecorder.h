// Keeps a unit record of every operator command that exchanged a frame: who tested which unit on which bench
// over which link, the verdict of every check the command ran, and how writing the record went. Toolkit-free:
// the faces (both windows through FaceController, the host) feed it the command's begin, its checks and its
// end, and show the write's result the listener hears. The record is built and written when the command ends,
// never while a check runs.
//
// Threads: Begin, Add and End come from the thread that runs the commands, one command at a time; End and
// NoteFrameExchanged may also come from another (the host quitting on a signal writes the command under way);
// the identity setters and getters from any thread (the pane sets the unit while a command may run — the
// record keeps what was set when its command began). The listener is called on the thread that called End.
#pragma once

#include "records/LineServer.h"
#include "records/RunRecord.h"
#include "records/Store.h"
#include "records/StoreLocation.h"
#include "ui/CheckRecord.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CPelkanTesterApp;

namespace ui {

// Where finished records go: the bench's store, or a test's own.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // Called on the thread that ends commands, one record at a time.
    virtual records::WriteResult Write(const records::RunRecord& record) = 0;
    // The store file the records go to, which the line's server is fed from; none for a test's own sink.
    virtual std::optional<std::filesystem::path> StorePath() const { return std::nullopt; }
};

// The store at `path`, opened at the first write on the thread that writes (a records::Store belongs to one
// thread), so opening it — and importing its pending file — costs the window's start-up nothing.
std::unique_ptr<RecordSink> OpenStoreSink(std::filesystem::path path);

// How writing one record went, for the log, the status line and the Records pane.
struct RecordWriteReport {
    records::WriteStatus Status = records::WriteStatus::Stored;
    std::string Reason; //!< empty when stored
    records::RunRecord Record;
    // "Record saved: GM, unit ABC123 (pass)", "Record not saved to the store (disk I/O error): kept in
    // records.sqlite3.pending.jsonl", "Record LOST (...)": one line for the log and the status line.
    std::string Message() const;
    bool Stored() const { return Status == records::WriteStatus::Stored; }
};

// How a command ended, as the one who ran it saw it.
struct CommandEnd {
    bool Stopped = false;   //!< ended early by Stop, Esc, a close or a signal
    bool LinkError = false; //!< the link could not reach the interface at the end (the verdicts say nothing)
};

// The interface's own identity as "Get Interface Info" reports it in its verdict; none for any other verdict or
// one that failed.
std::optional<records::InterfaceIdentity> InterfaceFromVerdict(const CheckRecord& verdict);

// Whether the interface's serial number names another unit than the one entered: both known and different,
// compared without spaces, dashes and case ("00 7B" is "007b").
bool SerialsDiffer(const std::string& unitSerial, const std::string& interfaceSerial);

// The tester's version, as the build names it.
std::string ProgramVersion();

class RunRecorder {
  public:
    using Listener = std::function<void(const RecordWriteReport&)>;
    // The station's clock: the instant and its offset from UTC. Tests inject their own.
    using Clock = std::function<records::Timestamp()>;

    // sink: where records go; null records nothing (the host's --records=off, or no store could be chosen).
    explicit RunRecorder(std::unique_ptr<RecordSink> sink, Clock clock = {});
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    bool Recording() const { return sink_ != nullptr; }
    // Where records go from the next command on; null records nothing. Not while a command runs.
    void SetSink(std::unique_ptr<RecordSink> sink) { sink_ = std::move(sink); }

    // --- who and where (any thread) ---
    // A new unit forgets the interface identity read for the one before: the interface under test is the unit.
    void SetUnitSerial(std::string serial);
    void SetOperator(std::string name);
    // Empty: the host name (platform::HostName()), which is also the start value.
    void SetStation(std::string name);
    void SetLink(records::LinkInfo link);
    // The tester's own version (the build's) unless set.
    void SetProgramVersion(std::string version);
    std::string UnitSerial() const;
    std::string Operator() const;
    std::string Station() const;
    records::LinkInfo Link() const;
    // The identity from the last interface information read for this unit; none before.
    std::optional<records::InterfaceIdentity> Interface() const;
    // A unit serial was entered and the interface reports another serial number.
    bool SerialMismatch() const;

    // Hears every write's result (the thread that ended the command). Replaces the one before.
    void SetListener(Listener listener);

    // --- the line's records server ---
    // Pushes the runs of this recorder's store to `conninfo` in a worker of its own: once now, and after each
    // record End writes; an empty conninfo stops. `onPush` hears each push's report on the worker's thread.
    // Returns why runs cannot be pushed (no store, a build without a server); empty when they will be.
    // Not while a command runs.
    std::string ShareWith(const std::string& conninfo, records::RunSharing::Listener onPush = {});
    // The worker while sharing; null otherwise.
    records::RunSharing* Sharing() const { return sharing_.get(); }

    // --- one operator command (the commands' thread) ---
    void Begin(std::string command);
    // One verdict of the command, in the order they came. A "Get Interface Info" pass also sets the identity.
    void Add(const CheckRecord& verdict);
    // At least one frame went to the interface during the command (a verdict with request bytes says so too);
    // without one, End keeps no record.
    void NoteFrameExchanged();
    // What the link learnt while the command ran (a USB interface found by the command's first request): the
    // device, where the link as Begin saw it had none.
    void CompleteLink(const records::LinkInfo& link);
    // Names the command under way otherwise than Begin did (the host learns it from its verdicts).
    void SetCommand(std::string command);
    // Builds the record (when a frame was exchanged), writes it and tells the listener; the report, or none
    // when nothing was recorded (no store, no command begun, no frame exchanged).
    std::optional<RecordWriteReport> End(const CommandEnd& how);
    // The record End would build now, without writing it: for tests and the benchmark.
    records::RunRecord Build(const CommandEnd& how) const;

  private:
    records::RunRecord BuildLocked(const CommandEnd& how) const;

    std::unique_ptr<RecordSink> sink_;
    // Destroyed before the sink: ends the push under way after its current run.
    std::unique_ptr<records::RunSharing> sharing_;
    Clock clock_;
    Listener listener_;

    mutable std::mutex mutex_; //!< guards the identity below, which the face's thread may set at any time
    std::string unitSerial_;
    std::string operator_;
    std::string station_;
    std::string programVersion_ = ProgramVersion();
    records::LinkInfo link_;
    std::optional<records::InterfaceIdentity> interface_;

    // The command under way, written by the commands' thread; End may come from another, so its build and
    // write happen once, under this lock.
    mutable std::mutex commandMutex_;
    bool begun_ = false;
    bool frameExchanged_ = false;
    std::string command_;
    records::Timestamp start_;
    std::vector<records::CheckRecord> checks_;
    // The identity as it was at Begin, so a unit entered mid-command goes to the next record.
    std::string runUnit_, runOperator_, runStation_, runVersion_;
    records::LinkInfo runLink_;
};

// --- one command as the application sees it (the commands' thread) ---
// The link in use: RS232 with its COM number, device and baud rate, or USB with the device it found.
records::LinkInfo LinkOf(const CPelkanTesterApp& app);
// Begins the command's record with the link in use, and forgets the frames of earlier commands so that End
// sees whether this one exchanged any.
void BeginCommand(RunRecorder& recorder, CPelkanTesterApp& app, std::string command);
// Ends it: a frame went out when the last frames say so or a verdict carried a request; a stop is what the
// command said by its CommandStopped (a stop request left from an earlier command is none); a link that cannot
// reach the interface is an error.
std::optional<RecordWriteReport> EndCommand(RunRecorder& recorder, const CPelkanTesterApp& app);

// The store the windows write when nothing says otherwise: the user's data folder as the system names it, with
// XDG_DATA_HOME and HOME as the application's environment gives them (a test's own); none where there is no
// such folder.
std::unique_ptr<RecordSink> DefaultStoreSink(const CPelkanTesterApp& app);
// The store a window writes and its Records pane reads: the system's folders (%LOCALAPPDATA% on Windows), with
// XDG_DATA_HOME and HOME taken from `getEnv` where given, so a test's injected environment decides.
records::StoreChoice ChooseWindowStore(const std::function<std::optional<std::string>(const std::string&)>& getEnv);

// The station's clock as it is now: UTC and the local offset (platform::UtcOffsetAt).
records::Timestamp NowOnStation();

} // namespace ui
