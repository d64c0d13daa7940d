#pragma once
// Narrowing and ordering of location lists: the search text rule (only ASCII letters, digits and
// the space survive, so no typed character can change the meaning of the match), the named
// filters, the sort orders the lists bind to, and the single-key stable sorts of the sectioned list.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ServerRecord.h"

namespace morvex {

struct LocationSearch {
    using Server = ZevuDataFetcherTypes::Server;
    using ServerList = ZevuDataFetcherTypes::ServerList;

    // A list filter: whether it is on, its name and its clause ("p2p == true").
    struct FilterStructure {
        bool status = false;
        std::string name;
        std::string filterString;
        friend bool operator==(const FilterStructure&, const FilterStructure&) = default;
    };
    using FilterTable = std::map<std::int64_t, FilterStructure>;
    // Key 0: locations that allow peer-to-peer traffic; off.
    static FilterTable defaultFilters();

    enum class SortKind : std::uint8_t { alphabetical = 0, popularity = 1, ping = 2 };
    // The sort control's tag: 2 ping, 1 popularity, anything else alphabetical.
    static SortKind sortKindFromTag(int tag);

    // One key of an order, compared as its type does ("name" as text, the numbers as numbers).
    struct SortDescriptor {
        std::string key;  // "name", "priority" or "latency"
        bool ascending = true;
        friend bool operator==(const SortDescriptor&, const SortDescriptor&) = default;
    };
    using SortDescriptors = std::vector<SortDescriptor>;
    static const SortDescriptors& nameSortDescriptor();   // name
    static const SortDescriptors& rankSortDescriptor();   // priority descending, name
    static const SortDescriptors& pingSortDescriptor();   // latency, priority descending, name
    static const SortDescriptors& cityPingSortDescriptor();  // latency, name

    // The search text with every character other than the space, ASCII letters and digits removed.
    static std::string cleanedSearchText(std::string_view text);
    // The clauses of the filters that are on, joined with " AND " in key order and put in
    // parentheses; "" when none is on.
    static std::string filterClause(const FilterTable& filters);
    // Whether a location passes a filter clause. Clauses are "<flag> == true|false" joined by
    // " AND ", for the flags p2p, quantumResistant and favorite; an unknown clause passes nothing.
    static bool matchesClause(const Server& server, std::string_view clause);
    // Whether the cleaned text occurs in the location's name or code, ignoring case and accents.
    static bool matchesText(const Server& server, std::string_view cleanedText);
    // The lower-case, accent-free search keys of a list's locations, made once per location: a
    // search per keystroke then compares plain text. Keys follow the list by position and are
    // made again for a position whose location, name or code changed since.
    //
    // They also remember the last text searched for and where it was found: a key without that
    // text cannot hold a longer one that contains it, so while the user types on, only the
    // locations found the keystroke before (and any whose key was made again) are looked at.
    class Keys {
    public:
        // Starts a search for `needle` (lower-case ASCII) through a list of `count` locations.
        void begin(std::string_view needle, std::size_t count);
        // In that search (`position` below its `count`): whether the location at `position`, `server`,
        // has the needle in its folded name or code; its key is made first if it has none yet or an
        // out-of-date one.
        bool matches(std::size_t position, const Server& server, std::string_view needle);
        std::size_t size() const { return entries_.size(); }
        // Keys made (not reused) so far; for the tests.
        std::size_t made() const { return made_; }

        // What a list's keys are made from, copied on the thread that owns the list; the keys
        // are then made on any thread (they only compare the locations' addresses, never read
        // through them).
        struct Source {
            const Server* server = nullptr;
            std::string name, code;
        };
        static std::vector<Source> sourcesOf(const ServerList& list);
        // Keys with every position's key made, as a search would make them.
        static Keys madeFrom(std::vector<Source> sources);

    private:
        struct Entry {
            const Server* server = nullptr;
            std::string name, code;              // as they were when the keys were made
            std::string foldedName, foldedCode;  // the keys
            std::uint64_t lookedAt = 0;          // the search that last looked at it
            bool found = false;                  // and whether that search found it
        };
        std::vector<Entry> entries_;
        std::string last_;          // the text of the last search
        std::uint64_t search_ = 0;  // searches begun
        bool narrowing_ = false;    // this search's text holds the last one's
        std::size_t made_ = 0;
    };

    // `text` lower case without accents (canonical decomposition, marks dropped).
    static std::string foldedText(std::string_view text);

    // The locations of `source`, in order, that match the text (when not empty) and the clause
    // (when not empty); none for none. With `keys`, the folded keys are made once per location
    // and kept there for the next search over the same list.
    static std::optional<ServerList> search(const std::optional<ServerList>& source, std::string_view cleanedText,
                                            std::string_view clause, Keys* keys = nullptr);

    // A new list ordered by the one key of the kind, stably: equal keys keep their input order.
    // Names compare by code point and case-sensitively; unmeasured latencies come last.
    static ServerList sortedServers(const ServerList& servers, SortKind kind);
    // A new list ordered by the descriptors, stably.
    static ServerList arranged(const ServerList& servers, const SortDescriptors& descriptors);

    // What a list shown in order keeps between arrangements: the places of the last list it
    // arranged in full. A search's finds come in their source's order, so once the source has
    // been arranged, each keystroke's finds are put in order by their places, without comparing
    // names again. The answer is always `arranged`'s: the order by places is checked against the
    // descriptors (and equal keys against the input's order), and a list with a location the
    // places do not know, or that they no longer put in order (a location renamed or measured
    // since), is arranged in full; a list at least as long as the one placed (or one under other
    // descriptors) gives the places from then on.
    class Order {
    public:
        ServerList arrange(const ServerList& servers, const SortDescriptors& descriptors);
        // Lists arranged in full so far; for the tests.
        std::size_t fullArrangements() const { return full_; }

    private:
        SortDescriptors descriptors_;
        std::unordered_map<const Server*, std::size_t> places_;
        std::size_t full_ = 0;
    };
};

}  // namespace morvex
