/* The smallest sensible C client for one request/reply exchange: raw termios, one write, poll-read until the
 * 14 reply bytes are in. A floor for what the tester's own exchange costs.
 * Usage: c_poll_exchange DEVICE COUNT [BAUD]  -> prints one latency in microseconds per line. */
#include "ClockUs.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s DEVICE COUNT\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        perror("open");
        return 1;
    }
    struct termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, argc > 3 && atoi(argv[3]) == 38400 ? B38400 : argc > 3 && atoi(argv[3]) == 9600 ? B9600 : B19200);
    tcsetattr(fd, TCSANOW, &tio);
    unsigned char request[15] = {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01};
    unsigned sum = 0;
    for (int k = 1; k < 14; ++k)
        sum += request[k];
    request[14] = (unsigned char)sum;
    int count = atoi(argv[2]);
    long long cpuBefore = CpuUs();
    for (int i = 0; i < count; ++i) {
        long long start = NowUs();
        if (write(fd, request, sizeof request) != (ssize_t)sizeof request)
            return 1;
        unsigned char reply[14];
        size_t got = 0;
        while (got < sizeof reply) {
            struct pollfd pfd = {fd, POLLIN, 0};
            if (poll(&pfd, 1, 1560) <= 0)
                break;
            ssize_t n = read(fd, reply + got, sizeof reply - got);
            if (n > 0)
                got += (size_t)n;
        }
        printf("%lld\n", NowUs() - start);
    }
    fprintf(stderr, "cpu_us %lld\n", CpuUs() - cpuBefore);
    close(fd);
    return 0;
}
