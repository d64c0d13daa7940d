#pragma once
// The SDK's country list as last fetched, kept in a file of its own beside the preferences
// ("CountryCache.jsonl" in the configuration directory): one JSON text per record, one record a
// line, in order. The preferences stay small whatever the list's size, so reading them at launch
// costs the same for ten countries as for a hundred thousand; the list is read only when asked
// for, and not kept in memory between reads (whoever asks keeps what it needs).
//
// An earlier version kept the list in the preferences ("AppPreference.countries", an array of
// Data values, one JSON text each): the first use of the cache in a process moves such a list into
// the file (unless the file already holds a newer one), then removes it from the preferences and
// rewrites their file without it.
//
// A line that is no JSON object reads as missing (the rest of the list stands); a file that cannot
// be read reads as no list, so the list is fetched again. The file is read as the other stores read
// theirs (paths::readOwnFile): a FIFO, a device, a link or a file over kMaxFileSize is moved aside
// unread, and copies a kill left while the file was replaced are removed at the first read in a
// process. Thread-safe: writes replace the file atomically, under one lock with the move above.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zevu/ZevuCore.h"

namespace morvex {

class CountryCache {
public:
    // The largest list file read. A location caches about a kilobyte (a city and its data centre,
    // listed again for the country, and the protocols): a catalogue of 100,000 locations is some
    // 105 MB, and the bound leaves room for twice that.
    static constexpr std::uint64_t kMaxFileSize = 256u << 20;

    static std::filesystem::path path();

    // The stored records' JSON texts; none when no list is stored.
    static std::optional<std::vector<std::string>> records();
    // Whether a list with at least one record is stored, without reading the list.
    static bool hasRecords();
    // Which file holds the list, without reading it: a store replaces the file, so a list stored
    // since gives another version. None when no list is stored.
    struct Version {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        friend bool operator==(const Version&, const Version&) = default;
    };
    static std::optional<Version> version();
    // Replaces the list; false (and the old list stays) when the file could not be written.
    static bool store(const std::vector<std::string>& records);
    static void clear();

    // The records decoded as T, those that do not decode left out; none when no list is stored.
    template <class T>
    static std::optional<std::vector<T>> decoded() {
        auto texts = records();
        if (!texts) return std::nullopt;
        std::vector<T> out;
        out.reserve(texts->size());
        for (const auto& text : *texts) {
            // The library would take a NUL byte for the end of the text.
            if (text.find('\0') != std::string::npos) continue;
            auto j = nlohmann::json::parse(text, nullptr, false);
            if (j.is_discarded()) continue;
            try {
                out.push_back(j.template get<T>());
            } catch (const nlohmann::json::exception&) {
            }
        }
        return out;
    }
    // Stores the records' JSON, in order; a record that cannot be encoded (text that is not
    // UTF-8) is left out. The SDK's countries are written record by record as they are encoded
    // (CountryRecordText), so a list of any size costs a buffer's memory, not its text's.
    static bool storeEncoded(const std::vector<zevu::ZevuCountry>& countries);
    template <class T>
    static bool storeEncoded(const std::vector<T>& values) {
        std::vector<std::string> texts;
        texts.reserve(values.size());
        for (const auto& value : values) {
            try {
                texts.push_back(nlohmann::json(value).dump());
            } catch (const nlohmann::json::exception&) {
            }
        }
        return store(texts);
    }
};

}  // namespace morvex
