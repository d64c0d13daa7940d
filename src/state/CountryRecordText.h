#pragma once
// The SDK's country record written as JSON text directly, byte for byte the text its JSON coding
// gives (`nlohmann::json(country).dump()`: keys in sorted order, no spaces, text other than ASCII
// kept as UTF-8, control characters escaped). A catalogue of many locations is cached record by
// record, and building a document per record only to print it cost more than the rest of the
// launch; what reads the cache back is the coding's own decoder, so the two must never differ
// (tests/state/CountryRecordTextTest.cpp holds them together).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zevu/ZevuCore.h"

namespace morvex {

class CountryRecordText {
public:
    // The record's text in `out`, which it replaces. False when a text of the record is not UTF-8
    // (the coding refuses such a record too); `out` then holds nothing of use.
    bool write(const zevu::ZevuCountry& country, std::string& out);

private:
    // The SDK's name of a protocol word: the same few words recur in every record.
    const std::optional<std::string>& protocolName(const zevu::ZevuProtocol& protocol);

    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> protocolNames_;
};

}  // namespace morvex
