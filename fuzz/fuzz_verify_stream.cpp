// Feeds arbitrary bytes to the stream verifier, which reads files made by anyone: any input
// must end in a report, never a crash or a read outside the bytes. The first byte picks the
// rules checked.
#include <cstddef>
#include <cstdint>
#include <span>

#include "verify/stream_verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    if (size == 0) return 0;
    static constexpr VerifyTarget kTargets[] = {VerifyTarget::Any, VerifyTarget::Dvd,
                                                VerifyTarget::Vcd, VerifyTarget::Mpeg1,
                                                VerifyTarget::Mpeg2};
    const VerifyTarget target = kTargets[data[0] % 5];
    const VerifyReport report = verify_stream(std::span(data + 1, size - 1), target);
    (void)verify_report_json(report);
    (void)verify_report_line(report);
    return 0;
}
