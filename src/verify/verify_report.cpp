/*
 * Turns a VerifyReport into an aligned table, a JSON object or a single log line. All three take
 * the fault's place from place_of and the rules' name from verify_target_name. The same name table
 * maps text to a VerifyTarget and back. A report passes only when every check passed, so a report
 * with no checks passes. add starts each check as passed with no position, so it fails only once
 * its filler marks it.
 */
#include "verify/verify_report.h"

#include <algorithm>
#include <cstdio>

namespace zentrova {

namespace {

struct TargetName {
    VerifyTarget target;
    std::string_view name;
};

// Both lookups scan this list in order, so each target and its name are read from one row.
constexpr TargetName kTargetNames[] = {{VerifyTarget::Any, "any"},
                                       {VerifyTarget::Dvd, "dvd"},
                                       {VerifyTarget::Vcd, "vcd"},
                                       {VerifyTarget::Mpeg1, "mpeg1"},
                                       {VerifyTarget::Mpeg2, "mpeg2"}};

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Joins the readable place and the byte offset: where "picture 12" with position 123456 gives
// "picture 12, byte 123456". Position -1 leaves only the where text, and both empty give an empty
// string.
std::string place_of(const VerifyCheck& check) {
    std::string place = check.where;
    if (check.position >= 0) {
        if (!place.empty()) place += ", ";
        place += "byte " + std::to_string(check.position);
    }
    return place;
}

}  // namespace

std::optional<VerifyTarget> parse_verify_target(std::string_view text) {
    for (const TargetName& t : kTargetNames)
        if (t.name == text) return t.target;
    return std::nullopt;
}

std::string_view verify_target_name(VerifyTarget target) {
    for (const TargetName& t : kTargetNames)
        if (t.target == target) return t.name;
    // A value outside the table falls back to "any".
    return "any";
}

bool VerifyReport::passed() const {
    return std::all_of(checks.begin(), checks.end(), [](const VerifyCheck& c) { return c.passed; });
}

// The returned reference points into the vector, so fill it in before the next add, whose
// push_back may move the checks.
VerifyCheck& VerifyReport::add(std::string name) {
    checks.push_back(VerifyCheck{std::move(name), true, {}, -1, {}});
    return checks.back();
}

std::string verify_report_table(const VerifyReport& report) {
    // Never narrower than the header's "Check", so the padding below cannot go negative.
    size_t name_width = 5;
    for (const VerifyCheck& c : report.checks) name_width = std::max(name_width, c.name.size());
    std::string out = report.path + ": " + report.kind +
                      ", rules: " + std::string(verify_target_name(report.target)) + "\n";
    // Pads the name to the widest name plus two spaces and the result to six characters, which
    // "pass", "FAIL" and the empty header result all fit.
    auto row = [&](std::string_view name, std::string_view result, std::string_view text) {
        out += "  " + std::string(name) + std::string(name_width - name.size() + 2, ' ') +
               std::string(result) + std::string(6 - result.size(), ' ') + std::string(text) + "\n";
    };
    row("Check", "", "First fault / detail");
    for (const VerifyCheck& c : report.checks) {
        std::string text = c.detail;
        // Only a failing row gets its place as a prefix, as in "at picture 12, byte 123456: ".
        if (!c.passed) {
            const std::string place = place_of(c);
            if (!place.empty()) text = "at " + place + ": " + text;
        }
        row(c.name, c.passed ? "pass" : "FAIL", text);
    }
    out += report.passed() ? "Result: pass\n" : "Result: FAIL\n";
    return out;
}

std::string verify_report_json(const VerifyReport& report) {
    std::string out = "{\"file\": " + json_string(report.path) +
                      ", \"kind\": " + json_string(report.kind) +
                      ", \"target\": " + json_string(verify_target_name(report.target)) +
                      ", \"passed\": " + (report.passed() ? "true" : "false") + ", \"checks\": [";
    for (size_t i = 0; i < report.checks.size(); ++i) {
        const VerifyCheck& c = report.checks[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out +=
            "{\"name\": " + json_string(c.name) + ", \"passed\": " + (c.passed ? "true" : "false") +
            ", \"position\": " + (c.position >= 0 ? std::to_string(c.position) : "null") +
            ", \"where\": " + json_string(c.where) + ", \"detail\": " + json_string(c.detail) + "}";
    }
    return out + "\n]}\n";
}

std::string verify_report_line(const VerifyReport& report) {
    const auto failed =
        static_cast<size_t>(std::count_if(report.checks.begin(), report.checks.end(),
                                          [](const VerifyCheck& c) { return !c.passed; }));
    // The rules are named only for a target other than Any.
    const std::string rules = report.target == VerifyTarget::Any
                                  ? std::string()
                                  : " (" + std::string(verify_target_name(report.target)) + ")";
    if (failed == 0)
        return "Verify: pass, " + std::to_string(report.checks.size()) + " checks" + rules;
    // failed is above zero here, so find_if finds a failing check and first can be dereferenced.
    const auto first = std::find_if(report.checks.begin(), report.checks.end(),
                                    [](const VerifyCheck& c) { return !c.passed; });
    std::string line = "Verify: FAIL, " + std::to_string(failed) + " of " +
                       std::to_string(report.checks.size()) + " checks" + rules + ": " +
                       first->name;
    const std::string place = place_of(*first);
    if (!place.empty()) line += " at " + place;
    return line + ": " + first->detail;
}

}  // namespace zentrova
