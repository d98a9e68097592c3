/*
 * Stops the build unless the request buffer is one byte longer than the frame.
 */
#include "proto/Frame.h"

static_assert(proto::RequestBufferBytes == proto::RequestFrameBytes + 1);
