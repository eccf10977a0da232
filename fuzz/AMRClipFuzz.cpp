// libFuzzer entry point for voice clip files (the estimate, the frame reader and the decoder).
#include "tests/MediaCodec/AMRClipFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kvtest::fuzzAMRClip(data, size);
}
