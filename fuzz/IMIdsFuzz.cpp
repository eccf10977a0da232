// The IM module's readers of server text: the record time of a room message id, the
// administrator of a room id, and the removal of attachment tokens from a message body. The
// first byte picks the reader.
#include <cstdint>
#include <string>
#include <string_view>

#include "KovaltService/serviceimpl/Module/IM/IM.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: (void)IM::recordTimeOfMsgID(text); break;
    case 1: (void)IM::adminJIDOfRoomID(text); break;
    case 2: (void)IM::removeAttachmentTokens(std::string(text)); break;
    }
    return 0;
}
