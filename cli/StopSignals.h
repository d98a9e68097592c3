// How the host stops on a signal. SIGINT, SIGTERM and SIGHUP do the same: the first ends the command after
// the exchange under way, and the run ends as it would (its summary logged, the reports written) with status
// 128 plus the signal; a second one quits at once, but only after the quick-exit function, which writes the
// reports and releases the ports. SIGQUIT quits at once the same way, then ends as SIGQUIT does. A signal the
// parent left ignored (nohup) stays ignored. The signals are taken by a thread of their own with sigwait, so
// they never interrupt the core. On Windows the console's Ctrl-C and Ctrl-Break do the same (an inherited
// "ignore Ctrl-C" is the system's to keep), and closing the console quits at once.
#pragma once

#include <functional>

namespace cli {

class StopSignals {
  public:
    // Blocks the stop signals in the calling thread, and so in every thread it starts later, then starts the
    // thread that takes them. Call once, before any other thread starts. onFirst and quitNow run on that
    // thread, which may outlive main: whatever they use must too.
    static void Start(std::function<void()> onFirst, std::function<void()> quitNow);
    // Lets `release` run when the program aborts (a failed assertion), before the system ends it. It runs in
    // a signal handler: it must be async-signal-safe.
    static void ReleaseOnAbort(void (*release)());
    // A closed pipe is a write error to report, not a reason to die without writing the reports. Call first.
    static void KeepOnBrokenPipe();
    // The first stop signal taken; 0 while none has come.
    static int First();
    // The status a stop by that signal ends the program with.
    static int ExitStatus(int signal) { return 128 + signal; }
};

} // namespace cli
