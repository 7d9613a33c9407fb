#pragma once

// Test doubles for the bit writer: a sink that keeps the bytes (or fails after a budget),
// and a reporter that keeps the error texts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/reporter.h"
#include "video/core/bit_writer.h"
#include "video/core/byte_sink.h"

namespace zentrova::testing {

struct SinkLog {
    std::vector<uint8_t> bytes;
    std::vector<size_t> write_sizes;
    bool closed = false;
};

class MemorySink final : public ByteSink {
  public:
    // Accepts `budget` bytes in total, then fails every write (a full disk); a negative
    // budget never fails. keep_bytes = false only counts (for very long streams).
    MemorySink(SinkLog& log, int64_t budget = -1, bool keep_bytes = true, bool close_fails = false)
        : log_(log), budget_(budget), keep_bytes_(keep_bytes), close_fails_(close_fails) {}

    bool write(const uint8_t* data, size_t size) override {
        log_.write_sizes.push_back(size);
        if (budget_ >= 0 && static_cast<int64_t>(size) > budget_) {
            if (keep_bytes_) log_.bytes.insert(log_.bytes.end(), data, data + budget_);
            budget_ = 0;
            return false;
        }
        if (budget_ >= 0) budget_ -= static_cast<int64_t>(size);
        if (keep_bytes_) log_.bytes.insert(log_.bytes.end(), data, data + size);
        return true;
    }
    bool close() override {
        log_.closed = true;
        return !close_fails_;
    }

  private:
    SinkLog& log_;
    int64_t budget_;
    bool keep_bytes_;
    bool close_fails_;
};

class RecordingReporter final : public Reporter {
  public:
    std::vector<std::string> errors;
    void error(std::string_view text) override { errors.emplace_back(text); }
    void log(std::string_view) override {}
    void progress(int) override {}
};

// A writer streaming into a SinkLog.
struct CapturedStream {
    RecordingReporter reporter;
    SinkLog log;
    BitWriter writer{reporter};
    explicit CapturedStream(int64_t budget = -1) {
        writer.init(std::make_unique<MemorySink>(log, budget));
    }
    // Flushes and returns every byte written.
    const std::vector<uint8_t>& finish() {
        writer.flush_and_close();
        return log.bytes;
    }
};

}  // namespace zentrova::testing
