/* The smallest sensible Win32 client for one request/reply exchange, as the communications calls are meant to
 * be used: the line set by BuildCommDCBW, the tester's time-out record, one WriteFile of the 15-byte request
 * and one ReadFile of the 14-byte reply. Under Wine, the floor for what the Windows build's exchange costs.
 * Usage: win32_exchange PORT COUNT  -> prints one latency in microseconds per line. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static long long NowUs(void) {
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000000 / frequency.QuadPart;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT COUNT\n", argv[0]);
        return 2;
    }
    HANDLE port = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_FLAG_WRITE_THROUGH, NULL);
    if (port == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    DCB dcb = {0};
    dcb.DCBlength = sizeof dcb;
    BuildCommDCBA(
        "baud=19200 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off", &dcb);
    SetCommState(port, &dcb);
    COMMTIMEOUTS timeouts = {40, 40, 1000, 40, 40};
    SetCommTimeouts(port, &timeouts);
    unsigned char request[15] = {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01};
    unsigned sum = 0;
    for (int k = 1; k < 14; ++k)
        sum += request[k];
    request[14] = (unsigned char)sum;
    int count = atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        long long start = NowUs();
        DWORD moved = 0;
        if (!WriteFile(port, request, sizeof request, &moved, NULL) || moved != sizeof request)
            return 1;
        unsigned char reply[14];
        ReadFile(port, reply, sizeof reply, &moved, NULL);
        if (moved != sizeof reply || reply[1] != 0x82)
            fprintf(stderr, "short or unexpected reply (%lu bytes)\n", moved);
        printf("%lld\n", NowUs() - start);
    }
    CloseHandle(port);
    return 0;
}
