/*
 * Gives FOURCCs their printable message form through the shared fourcc_printable helper.
 */
#include "avi/fourcc.h"

#include "common/fourcc_text.h"

namespace zentrova::avi {

std::string fourcc_to_string(FourCC code) {
    return fourcc_printable(code);
}

}  // namespace zentrova::avi
