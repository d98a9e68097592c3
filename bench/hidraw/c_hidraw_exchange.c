/* The smallest sensible C client for one exchange over a hidraw node: one write of the output report (report
 * ID 0 and the 15-byte GM request), poll, one read of the input report. The floor for the tester's own USB
 * exchange. Usage: c_hidraw_exchange /dev/hidrawN COUNT  -> prints one latency in microseconds per line. */
#include "ClockUs.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s /dev/hidrawN COUNT\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror("open");
        return 1;
    }
    unsigned char report[16] = {0x00, 0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01};
    unsigned sum = 0;
    for (int k = 2; k < 15; ++k)
        sum += report[k];
    report[15] = (unsigned char)sum;
    int count = atoi(argv[2]);
    long long cpuBefore = CpuUs();
    for (int i = 0; i < count; ++i) {
        long long start = NowUs();
        if (write(fd, report, sizeof report) != (ssize_t)sizeof report)
            return 1;
        struct pollfd pfd = {fd, POLLIN, 0};
        unsigned char reply[64];
        if (poll(&pfd, 1, 6000) <= 0 || read(fd, reply, sizeof reply) < 2 || reply[1] != 0x82) {
            fprintf(stderr, "no GM reply\n");
            return 1;
        }
        printf("%lld\n", NowUs() - start);
    }
    fprintf(stderr, "cpu_us %lld\n", CpuUs() - cpuBefore);
    close(fd);
    return 0;
}
