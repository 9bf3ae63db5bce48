#pragma once

#include "serverLib/Qeb/records/StreamParseContext.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class StreamMsg;

namespace qeb {

// Turns one NSI stream record (big-endian, header included) into a record, or rejects it.
// Every offset and count taken from the record is checked against the record's length; a
// rejected record yields an empty pointer and nothing else changes.
class StreamRecordParser {
public:
    static constexpr size_t kExtraSlots = 7;
    using ExtraRecords = std::array<std::shared_ptr<StreamMsg>, kExtraSlots>;

    // Outcome of a parse: a record, a rejection the router reports as corrupted, or a
    // rejection it drops silently (a station record whose two addresses differ).
    enum class Result { Parsed, Rejected, DroppedSilently };

    static std::shared_ptr<StreamMsg> parseHwFft(const StreamParseContext& ctx, std::span<const uint8_t> rec);
    static std::shared_ptr<StreamMsg> parsePvf(const StreamParseContext& ctx, std::span<const uint8_t> rec);
    static std::shared_ptr<StreamMsg> parsePvt(const StreamParseContext& ctx, std::span<const uint8_t> rec);
    static std::shared_ptr<StreamMsg> parseAirQuality(const StreamParseContext& ctx, std::span<const uint8_t> rec);
    // Both interferer forms (0x2219 flags, 0x221E attributes); extra transmitters of an
    // attribute record go into the slots in order, and the slots beyond them are let go.
    static std::shared_ptr<StreamMsg> parseInterferer(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                                      ExtraRecords& extras);
    // The same into `out`, which is let go first (or, when only it and the stream hold the
    // stream's last record, refilled where it is); empty on rejection.
    static Result parseInterferer(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                  std::shared_ptr<StreamMsg>& out, ExtraRecords& extras);
    // `out` as for parseInterferer.
    static Result parseWifi802(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                               std::shared_ptr<StreamMsg>& out);
    static std::shared_ptr<StreamMsg> parseGeiger(const StreamParseContext& ctx, std::span<const uint8_t> rec);
    static std::shared_ptr<StreamMsg> parseFastRss(const StreamParseContext& ctx, std::span<const uint8_t> rec);
    static std::shared_ptr<StreamMsg> parseSnapshot(const StreamParseContext& ctx, std::span<const uint8_t> rec);

    // Any stream record by its type code (bytes 2-3); Rejected for a type no stream parses.
    static Result parseAny(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                           std::shared_ptr<StreamMsg>& out, ExtraRecords& extras);

    // Signed fixed-point field of width 8, 16 or 32 bits (big-endian) with f fraction bits;
    // 0.0 for another width or f above width - 1.
    static float fixedPointField(const uint8_t* p, int width, int fractionBits);

    // Air-quality and ISI byte: value in the low seven bits, state 2 for the top bit, else 1
    // for non-zero and 0 for zero.
    static void decodeFlagged(uint8_t b, uint32_t& value, uint32_t& state);
};

} // namespace qeb
