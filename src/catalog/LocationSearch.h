#pragma once
// Narrowing and ordering of location lists: the search text rule (only ASCII letters, digits and
// the space survive, so no typed character can change the meaning of the match), the named
// filters, the sort orders the lists bind to, and the single-key stable sorts of the sectioned list.
//
// A search runs on the calling thread alone: after a pause, threads of its own woke late and cold,
// and the keystroke waited on them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/SharedServerList.h"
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
    // made again for a position whose location, name or code changed since; names and codes are
    // read again only when one has changed anywhere (`LocationText::changes`). They lie in a few
    // contiguous blocks (one record per location, the names and codes as given, the folded keys),
    // so a search allocates nothing per location.
    //
    // They also remember the last text searched for and where it was found: a key without that
    // text cannot hold a longer one that contains it, so while the user types on, only the
    // locations found the keystroke before (and any whose key was made again) are looked at.
    class Keys {
    public:
        // The positions (ascending) of `list` where the location's folded name or code holds
        // `needle` (lower-case ASCII, not empty). Keys missing or out of date are made first.
        std::vector<std::uint32_t> find(const ServerList& list, std::string_view needle);
        std::size_t size() const { return entries_.size(); }
        // Keys made (not reused) so far; for the tests.
        std::size_t made() const { return made_; }

        // What a list's keys are made from, copied on the thread that owns the list; the keys
        // are then made on any thread (they only compare the locations' addresses, never read
        // through them).
        struct Source {
            std::vector<const Server*> servers;  // by position; null where the list holds none
            std::string text;                    // each location's name then code, one after another
            std::vector<std::uint32_t> sizes;    // name size, code size, for each position
            std::uint64_t changes = 0;           // LocationText::changes() before they were copied
        };
        static Source sourcesOf(const ServerList& list);
        // Keys with every position's key made, as a search would make them.
        static Keys madeFrom(const Source& source);

    private:
        // Per position, in three arrays, so a search's walk reads only what it compares and
        // writes one small block: the key, what it was made from, and the search's mark.
        struct Entry {
            const Server* server = nullptr;
            std::uint32_t key = 0;       // where the folded name, a NUL and the folded code start in keys_
            std::uint32_t keySize = 0;
        };
        struct Given {                   // the name and code as they were when the key was made
            std::uint32_t text = 0;      // where they start in text_
            std::uint32_t nameSize = 0;
            std::uint32_t codeSize = 0;
        };
        // A mark holds the search that last looked at the position, with kFound when that search
        // found it there.
        static constexpr std::uint32_t kFound = 0x80000000u;
        void resize(std::size_t size);
        void make(std::size_t at, const Server* server, std::string_view name, std::string_view code);
        // Whether the key at `at` is the location's: the same location, and with `readTexts`, the
        // same name and code.
        bool current(std::size_t at, const Server& server, bool readTexts) const;
        std::string_view keyOf(const Entry& e) const { return std::string_view(keys_).substr(e.key, e.keySize); }

        std::vector<Entry> entries_;
        std::vector<Given> given_;
        std::vector<std::uint32_t> marks_;
        std::string text_;   // names and codes as given
        std::string keys_;   // folded keys
        std::size_t stale_ = 0;  // bytes of text_ and keys_ left behind by keys made again
        std::string last_;         // the text of the last search
        std::uint32_t search_ = 0;  // searches begun
        // LocationText::changes() when every key was last seen to hold its location's texts.
        std::uint64_t textsSeen_ = UINT64_MAX;
        std::size_t made_ = 0;
    };

    // `text` lower case without accents (canonical decomposition, marks dropped).
    static std::string foldedText(std::string_view text);

    // The locations of `source`, in order, that match the text (when not empty) and the clause
    // (when not empty); none for none, and `source` itself when that is all of it (no text and no
    // clause, or a text every location holds). With `keys`, the folded keys are made once per
    // location and kept there for the next search over the same list.
    static SharedServerList search(const SharedServerList& source, std::string_view cleanedText, std::string_view clause,
                                   Keys* keys = nullptr);

    // What a search found: its source, and the positions (ascending) of the locations found in
    // it, or none for all of it. The locations found are made a list of their own only when asked
    // for: each copy of a location's holder counts in the location's own memory, and at a
    // keystroke over a large catalogue those copies took about a sixth of the key's time.
    struct Found {
        SharedServerList source;
        std::shared_ptr<const std::vector<std::uint32_t>> positions;  // null: the whole source
        // How many locations were found (0 when the source is none).
        std::size_t size() const;
        bool empty() const { return size() == 0; }
        // The i-th location found (i < size()).
        const ZevuDataFetcherTypes::ServerPtr& operator[](std::size_t i) const {
            return (*source)[positions ? (*positions)[i] : i];
        }
        // The locations found, as `search` answers them: the source itself when it is all of it.
        SharedServerList list() const;
    };
    // `search`'s answer as what it found in `source`.
    static Found narrowed(const SharedServerList& source, std::string_view cleanedText, std::string_view clause,
                          Keys* keys = nullptr);

    // A new list ordered by the one key of the kind, stably: equal keys keep their input order.
    // Names compare by code point and case-sensitively; unmeasured latencies come last.
    static ServerList sortedServers(const ServerList& servers, SortKind kind);
    // A new list ordered by the descriptors, stably.
    static ServerList arranged(const ServerList& servers, const SortDescriptors& descriptors);
    // The same order as positions in `servers` (nulls left out).
    static std::vector<std::uint32_t> arrangedPositions(const ServerList& servers, const SortDescriptors& descriptors);

    // What a list shown in order keeps between arrangements: the places of the last list it
    // arranged in full. A search's finds come in their source's order, so once the source has
    // been arranged, each keystroke's finds are put in order by their places, without comparing
    // names again. The answer is always `arranged`'s: the order by places is checked against the
    // descriptors (and equal keys against the input's order; a pair of locations whose keys are
    // still those they were placed by is in order as their places are, without reading their
    // names), and a list with a location the places do not know, or that they no longer put in
    // order (a location renamed or measured since), is arranged in full; a list at least as long
    // as the one placed (or one under other descriptors) gives the places from then on.
    //
    // The answer is positions in the list given, so a keystroke copies no location's holder.
    class Order {
    public:
        // `arrangedPositions(servers, descriptors)`.
        std::vector<std::uint32_t> arrange(const ServerList& servers, const SortDescriptors& descriptors);
        // The same for the list of the locations at `positions` of `servers` (each inside it),
        // answered as positions in `servers`: a search's finds, arranged without being copied.
        std::vector<std::uint32_t> arrange(const ServerList& servers, const std::vector<std::uint32_t>& positions,
                                           const SortDescriptors& descriptors);
        // Lists arranged in full so far; for the tests.
        std::size_t fullArrangements() const { return full_; }

    private:
        // A list as the arrangement reads it: a list of locations, or their addresses alone.
        struct Input {
            const ServerList* servers;
            const std::vector<const Server*>* located;
            std::size_t size() const { return located ? located->size() : servers->size(); }
            const Server* operator[](std::size_t i) const { return located ? (*located)[i] : (*servers)[i].get(); }
        };
        // `arrange` of the list, as positions in it.
        std::vector<std::uint32_t> arrangeInput(const Input& servers, const SortDescriptors& descriptors);
        // The place of a location of the list placed, or none.
        std::optional<std::uint32_t> placeOf(const Server* server) const;
        // Places the arrangement of `input` (under descriptors_), given as positions in it.
        void place(const Input& input, const std::vector<std::uint32_t>& arranged);

        SortDescriptors descriptors_;
        // By place, what the list placed was arranged by: the run of equal keys the place is in
        // (runs follow one another in place order), and the location's numbers as they were.
        struct Placed {
            std::uint32_t run = 0;
            std::int64_t priority = 0;
            std::int64_t latency = 0;
        };
        std::vector<Placed> placedKeys_;
        // The list placed in its input's order (no nulls), and the place of each.
        std::vector<const Server*> placedInput_;
        std::vector<std::uint32_t> inputPlaces_;
        std::uint64_t textsPlaced_ = 0;    // LocationText::changes() when the list was placed
        std::uint64_t numbersPlaced_ = 0;  // LocationNumber::changes() then
        // The places, an open-addressed table keyed by the location's address (empty slots null).
        std::vector<std::pair<const Server*, std::uint32_t>> places_;
        std::size_t placed_ = 0;  // locations placed
        // By place, the position in the input of the location found there; reused, all empty
        // between arrangements.
        std::vector<std::uint32_t> byPlace_;
        std::size_t full_ = 0;
    };
};

}  // namespace morvex
