#pragma once

// The verifier's findings: one row per check with pass or fail, where the first fault lies
// (a byte offset in the file and a readable place such as "picture 12" or "pack 40") and a
// short detail; printed as a table, as JSON for scripts, or as the one line a job logs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// The rules a file is held to beyond the streams' own: a DVD-Video or Video CD disc, or
// plain MPEG-1 / MPEG-2; Any checks only what the file itself states.
enum class VerifyTarget { Any, Dvd, Vcd, Mpeg1, Mpeg2 };

std::optional<VerifyTarget> parse_verify_target(std::string_view text);
std::string_view verify_target_name(VerifyTarget target);

struct VerifyCheck {
    std::string name;
    bool passed = true;
    std::string detail;
    int64_t position = -1;  // byte offset in the file of the first fault, -1 when none
    std::string where;      // the first fault's place in the stream's own terms
};

struct VerifyReport {
    std::string path;
    std::string kind;  // what the file was read as
    VerifyTarget target = VerifyTarget::Any;
    std::vector<VerifyCheck> checks;

    bool passed() const;
    // Adds a check and returns it for filling in.
    VerifyCheck& add(std::string name);
};

std::string verify_report_table(const VerifyReport& report);
std::string verify_report_json(const VerifyReport& report);
// "Verify: pass, 14 checks (DVD)" or "Verify: FAIL, 2 of 14 checks: VBV buffer at picture
// 12 (byte 123456): ...".
std::string verify_report_line(const VerifyReport& report);

}  // namespace zentrova
