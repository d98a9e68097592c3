#!/usr/bin/env python3
"""What a user would otherwise script: pyserial with the tester's read time-outs.
Usage: pyserial_exchange.py DEVICE COUNT [INTER_BYTE_S]  -> one latency in microseconds per line."""
import sys
import time

import serial

device, count = sys.argv[1], int(sys.argv[2])
inter_byte = float(sys.argv[3]) if len(sys.argv) > 3 else 0.04
port = serial.Serial(device, 19200, timeout=1.56, inter_byte_timeout=inter_byte, write_timeout=0.64)
request = bytearray([0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01] + [0] * 8)
request[14] = sum(request[1:14]) & 0xFF
cpu_before = time.process_time_ns()
for _ in range(count):
    start = time.monotonic_ns()
    port.write(request)
    reply = port.read(14)
    print((time.monotonic_ns() - start) // 1000)
    if len(reply) != 14:
        print(f"short reply: {len(reply)} bytes", file=sys.stderr)
print(f"cpu_us {(time.process_time_ns() - cpu_before) // 1000}", file=sys.stderr)
port.close()
