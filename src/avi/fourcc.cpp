#include "avi/fourcc.h"

#include <cstdio>

namespace zentrova::avi {

std::string fourcc_to_string(FourCC code) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        if (c < 0x20 || c > 0x7e) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        text += static_cast<char>(c);
    }
    return text + "'";
}

}  // namespace zentrova::avi
