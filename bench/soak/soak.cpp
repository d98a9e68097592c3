// Soak: Test All, in blocks of 100 repetitions, against the simulator on RS232 or USB, sampling the open file
// descriptors and resident memory after every block. Prints one line per block; the last line sums up.
//   soak rs232|usb BLOCKS
#include "app/PelkanTesterApp.h"
#include "proto/CheckBytes.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>

namespace {

int OpenFds() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count - 1; // the directory's own descriptor
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "rs232") != 0 && std::strcmp(argv[1], "usb") != 0)) {
        std::fprintf(stderr, "usage: %s rs232|usb BLOCKS   (PELKAN_COM1 or PELKAN_HID_DIR from the simulator)\n",
                     argv[0]);
        return 2;
    }
    bool usb = std::strcmp(argv[1], "usb") == 0;
    int blocks = std::atoi(argv[2]);
    CPelkanTesterApp app;
    CPelkanTesterDlg dialog(app);
    dialog.OnInitDialog();
    if (usb)
        dialog.OnCommand(ui::CmdUsb);
    dialog.Texts.TypeText(ui::IdRepetitions, "100");
    long totalFails = 0;
    int runs = 0;
    for (int block = 1; block <= blocks; ++block) {
        dialog.TestAll();
        const proto::CheckCounts all = proto::Totals(dialog.Counts);
        long fails = all.Failed;
        long passes = all.Passed;
        totalFails += fails;
        runs += static_cast<int>((passes + fails) / static_cast<long>(proto::ProtocolCheckCount));
        std::printf("block %d runs %d passes %ld fails %ld fds %d rss_kb %ld log_lines %d\n", block, runs, passes,
                    fails, OpenFds(), ResidentKb(), app.DebugList.GetCount());
        std::fflush(stdout);
    }
    std::printf("total runs %d false_fails %ld\n", runs, totalFails);
    return totalFails == 0 ? 0 : 1;
}
