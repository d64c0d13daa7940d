#include "catalog/LocationSearch.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>


namespace morvex {

namespace {

using ServerPtr = ZevuDataFetcherTypes::ServerPtr;

bool isAllowed(unsigned char c) {
    return c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower case without accents: canonical decomposition, marks dropped.
std::string folded(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (auto& c : out) c = lowerAscii(c);
        return out;
    }
    const QString decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                   .normalized(QString::NormalizationForm_D)
                                   .toCaseFolded();
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toStdString();
}

// `needle` is lower-case ASCII.
bool containsFolded(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (!isAscii(haystack)) {
        const auto f = folded(haystack);
        return std::string_view(f).find(needle) != std::string_view::npos;
    }
    if (haystack.size() < needle.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lowerAscii(haystack[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// A copy of a location's pointer counts one more holder, in memory next to the location (made by
// make_shared) and far from the last one's: the count is asked for, to be written, a few copies
// ahead. Only a hint: an address that is not the count costs nothing more.
constexpr std::size_t kAhead = 12;
inline void prefetchCount(const ZevuDataFetcherTypes::ServerPtr& server) {
    if (server) __builtin_prefetch(reinterpret_cast<const char*>(server.get()) - 16, 1);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

LocationSearch::FilterTable LocationSearch::defaultFilters() { return {{0, {false, "p2p", "p2p == true"}}}; }

LocationSearch::SortKind LocationSearch::sortKindFromTag(int tag) {
    if (tag == 2) return SortKind::ping;
    if (tag == 1) return SortKind::popularity;
    return SortKind::alphabetical;
}

const LocationSearch::SortDescriptors& LocationSearch::nameSortDescriptor() {
    static const SortDescriptors d{{"name", true}};
    return d;
}
const LocationSearch::SortDescriptors& LocationSearch::rankSortDescriptor() {
    static const SortDescriptors d{{"priority", false}, {"name", true}};
    return d;
}
const LocationSearch::SortDescriptors& LocationSearch::pingSortDescriptor() {
    static const SortDescriptors d{{"latency", true}, {"priority", false}, {"name", true}};
    return d;
}
const LocationSearch::SortDescriptors& LocationSearch::cityPingSortDescriptor() {
    static const SortDescriptors d{{"latency", true}, {"name", true}};
    return d;
}

std::string LocationSearch::cleanedSearchText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (isAllowed(static_cast<unsigned char>(c))) out.push_back(c);
    return out;
}

std::string LocationSearch::filterClause(const FilterTable& filters) {
    std::string joined;
    for (const auto& [key, filter] : filters) {
        if (!filter.status) continue;
        if (!joined.empty()) joined += " AND ";
        joined += filter.filterString;
    }
    if (joined.size() < 2) return {};
    return "(" + joined + ")";
}

bool LocationSearch::matchesClause(const Server& server, std::string_view clause) {
    clause = trimmed(clause);
    if (clause.size() >= 2 && clause.front() == '(' && clause.back() == ')') clause = clause.substr(1, clause.size() - 2);
    while (!clause.empty()) {
        const auto cut = clause.find(" AND ");
        const auto part = trimmed(clause.substr(0, cut));
        clause = cut == std::string_view::npos ? std::string_view() : clause.substr(cut + 5);
        const auto eq = part.find("==");
        if (eq == std::string_view::npos) return false;
        const auto key = trimmed(part.substr(0, eq));
        const auto value = trimmed(part.substr(eq + 2));
        if (value != "true" && value != "false") return false;
        bool flag = false;
        if (key == "p2p") flag = server.p2p;
        else if (key == "quantumResistant") flag = server.quantumResistant;
        else if (key == "favorite") flag = server.favorite;
        else return false;
        if (flag != (value == "true")) return false;
    }
    return true;
}

bool LocationSearch::matchesText(const Server& server, std::string_view cleanedText) {
    std::string needle(cleanedText);
    for (auto& c : needle) c = lowerAscii(c);
    return containsFolded(server.name, needle) || containsFolded(server.code, needle);
}

std::string LocationSearch::foldedText(std::string_view text) { return folded(text); }

LocationSearch::Keys::Source LocationSearch::Keys::sourcesOf(const ServerList& list) {
    Source out;
    out.changes = LocationText::changes();
    out.servers.reserve(list.size());
    out.sizes.reserve(2 * list.size());
    std::size_t bytes = 0;
    for (const auto& server : list)
        if (server) bytes += server->name.size() + server->code.size();
    out.text.reserve(bytes);
    for (const auto& server : list) {
        out.servers.push_back(server.get());
        const std::string_view name = server ? std::string_view(server->name) : std::string_view();
        const std::string_view code = server ? std::string_view(server->code) : std::string_view();
        out.text.append(name).append(code);
        out.sizes.push_back(static_cast<std::uint32_t>(name.size()));
        out.sizes.push_back(static_cast<std::uint32_t>(code.size()));
    }
    return out;
}

LocationSearch::Keys LocationSearch::Keys::madeFrom(const Source& source) {
    Keys keys;
    keys.resize(source.servers.size());
    keys.text_.reserve(source.text.size());
    keys.keys_.reserve(source.text.size() + source.servers.size());
    std::string_view text(source.text);
    for (std::size_t i = 0; i < source.servers.size(); ++i) {
        const std::uint32_t nameSize = source.sizes[2 * i], codeSize = source.sizes[2 * i + 1];
        // No location there: made when one is.
        if (source.servers[i]) keys.make(i, source.servers[i], text.substr(0, nameSize), text.substr(nameSize, codeSize));
        text.remove_prefix(nameSize + codeSize);
    }
    keys.made_ = 0;  // made ahead, not on a search
    keys.textsSeen_ = source.changes;
    return keys;
}

void LocationSearch::Keys::resize(std::size_t size) {
    entries_.resize(size);
    given_.resize(size);
    marks_.resize(size);
}

void LocationSearch::Keys::make(std::size_t at, const Server* server, std::string_view name, std::string_view code) {
    Entry& e = entries_[at];
    Given& g = given_[at];
    if (e.server) stale_ += g.nameSize + g.codeSize + e.keySize;
    e.server = server;
    g.text = static_cast<std::uint32_t>(text_.size());
    g.nameSize = static_cast<std::uint32_t>(name.size());
    g.codeSize = static_cast<std::uint32_t>(code.size());
    text_.append(name).append(code);
    // The folded name and code with a NUL between them: a needle (letters, digits and spaces) found
    // in the key lies wholly in one of them.
    e.key = static_cast<std::uint32_t>(keys_.size());
    if (isAscii(name) && isAscii(code)) {
        for (char c : name) keys_.push_back(lowerAscii(c));
        keys_.push_back('\0');
        for (char c : code) keys_.push_back(lowerAscii(c));
    } else {
        keys_.append(folded(name)).push_back('\0');
        keys_.append(folded(code));
    }
    e.keySize = static_cast<std::uint32_t>(keys_.size() - e.key);
    marks_[at] = 0;
    ++made_;
}

bool LocationSearch::Keys::current(std::size_t at, const Server& server, bool readTexts) const {
    if (entries_[at].server != &server) return false;
    if (!readTexts) return true;
    const Given& g = given_[at];
    if (g.nameSize != server.name.size() || g.codeSize != server.code.size()) return false;
    const char* text = text_.data() + g.text;
    return std::memcmp(text, server.name.data(), g.nameSize) == 0 &&
           std::memcmp(text + g.nameSize, server.code.data(), g.codeSize) == 0;
}

std::vector<std::uint32_t> LocationSearch::Keys::find(const ServerList& list, std::string_view needle) {
    // A text holding the last one narrows: what the last search looked at and did not find
    // cannot hold this one either.
    bool narrowing = !last_.empty() && needle.find(last_) != std::string_view::npos;
    last_.assign(needle);
    if (entries_.size() < list.size()) resize(list.size());
    if (search_ == kFound - 1) {
        // The count of searches starts again: no mark may pass for the last search's.
        std::fill(marks_.begin(), marks_.end(), 0);
        search_ = 0;
        narrowing = false;
    }
    const std::uint32_t previous = search_++;
    // Each location is looked at to see that its key still holds: the location the key was made
    // for, and, once any name or code has changed since the keys were last seen to hold, the name
    // and code the key was made from. A key out of date is put aside and made again afterwards.
    const std::uint64_t changes = LocationText::changes();
    const bool readTexts = changes != textsSeen_;
    std::vector<std::uint32_t> found, stale;
    const std::size_t count = list.size();
    // Over a large list that is a walk through memory far apart, so the locations a few steps
    // ahead, and then their names, are asked for before they are needed.
    constexpr std::size_t ahead = 64;
    for (std::size_t i = 0; i < count; ++i) {
        if (readTexts && i + ahead < count)
            if (const Server* next = list[i + ahead].get()) {
                __builtin_prefetch(&next->code);
                __builtin_prefetch(&next->name + 1);
            }
        if (readTexts && i + ahead / 2 < count)
            if (const Server* next = list[i + ahead / 2].get()) __builtin_prefetch(next->name.data());
        const Server* server = list[i].get();
        if (!server) continue;  // not looked at: looked at in full by the next search
        if (!current(i, *server, readTexts)) {
            stale.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        std::uint32_t& mark = marks_[i];
        if (narrowing && mark == previous) {  // looked at by the last search, and not found
            mark = search_;
            continue;
        }
        // Looked at in full: a search that does not narrow, or a location the last search
        // did not look at (its place in that list held none).
        const bool hit = keyOf(entries_[i]).find(needle) != std::string_view::npos;
        mark = search_ | (hit ? kFound : 0);
        if (hit) found.push_back(static_cast<std::uint32_t>(i));
    }
    if (readTexts) {
        // Keys the walk did not check (past the list's end, or where it holds none) are made
        // again when next met: the count they would be checked by has moved on.
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (Entry& e = entries_[i]; e.server && (i >= count || !list[i])) {
                stale_ += given_[i].nameSize + given_[i].codeSize + e.keySize;
                e.server = nullptr;
            }
    }
    textsSeen_ = changes;
    // Keys made now are looked at in full; the finds stay in the list's order.
    std::erase_if(stale, [&](std::uint32_t i) {
        const Server* server = list[i].get();
        make(i, server, server->name, server->code);
        const bool hit = keyOf(entries_[i]).find(needle) != std::string_view::npos;
        marks_[i] = search_ | (hit ? kFound : 0);
        return !hit;
    });
    if (!stale.empty()) {
        std::vector<std::uint32_t> all;
        all.reserve(found.size() + stale.size());
        std::merge(found.begin(), found.end(), stale.begin(), stale.end(), std::back_inserter(all));
        found = std::move(all);
    }
    // Keys made again leave their old text behind; once that outweighs the rest, pack the rest.
    if (stale_ > 4096 && stale_ > (text_.size() + keys_.size()) / 2) {
        std::string text, keys;
        text.reserve(text_.size());
        keys.reserve(keys_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& e = entries_[i];
            Given& g = given_[i];
            if (!e.server) continue;
            const auto t = static_cast<std::uint32_t>(text.size()), k = static_cast<std::uint32_t>(keys.size());
            text.append(text_, g.text, g.nameSize + g.codeSize);
            keys.append(keys_, e.key, e.keySize);
            g.text = t;
            e.key = k;
        }
        text_ = std::move(text);
        keys_ = std::move(keys);
        stale_ = 0;
    }
    return found;
}

SharedServerList LocationSearch::search(const SharedServerList& source, std::string_view cleanedText,
                                        std::string_view clause, Keys* keys) {
    return narrowed(source, cleanedText, clause, keys).list();
}

std::size_t LocationSearch::Found::size() const {
    return positions ? positions->size() : source ? source->size() : 0;
}

SharedServerList LocationSearch::Found::list() const {
    if (!source || !positions) return source;
    ServerList out;
    // Each copy counts one more holder in its location's memory, far from the others'.
    out.reserve(positions->size());
    for (std::size_t j = 0; j < positions->size(); ++j) {
        if (j + kAhead < positions->size()) prefetchCount((*source)[(*positions)[j + kAhead]]);
        out.push_back((*source)[(*positions)[j]]);
    }
    return out;
}

LocationSearch::Found LocationSearch::narrowed(const SharedServerList& source, std::string_view cleanedText,
                                               std::string_view clause, Keys* keys) {
    if (!source || (cleanedText.empty() && clause.empty())) return {source, nullptr};
    std::string needle(cleanedText);
    for (auto& c : needle) c = lowerAscii(c);
    const auto passes = [&](const ServerPtr& s) { return clause.empty() || matchesClause(*s, clause); };
    std::vector<std::uint32_t> found;
    if (keys && !needle.empty()) {
        found = keys->find(*source, needle);
        // Every location found: the list itself.
        if (clause.empty() && found.size() == source->size()) return {source, nullptr};
        if (!clause.empty()) std::erase_if(found, [&](std::uint32_t at) { return !passes((*source)[at]); });
    } else {
        for (std::size_t at = 0; at < source->size(); ++at) {
            const auto& s = (*source)[at];
            if (!s) continue;
            if (!needle.empty() && !containsFolded(s->name, needle) && !containsFolded(s->code, needle)) continue;
            if (passes(s)) found.push_back(static_cast<std::uint32_t>(at));
        }
    }
    return {source, std::make_shared<const std::vector<std::uint32_t>>(std::move(found))};
}

LocationSearch::ServerList LocationSearch::sortedServers(const ServerList& servers, SortKind kind) {
    ServerList out = servers;
    std::erase(out, nullptr);
    switch (kind) {
    case SortKind::alphabetical:
        std::stable_sort(out.begin(), out.end(), [](const ServerPtr& a, const ServerPtr& b) { return a->name < b->name; });
        break;
    case SortKind::popularity:
        std::stable_sort(out.begin(), out.end(),
                         [](const ServerPtr& a, const ServerPtr& b) { return a->priority > b->priority; });
        break;
    case SortKind::ping:
        std::stable_sort(out.begin(), out.end(),
                         [](const ServerPtr& a, const ServerPtr& b) { return a->latency < b->latency; });
        break;
    }
    return out;
}

namespace {

// The descriptors as the comparisons they make, read once per arrangement instead of once per pair.
class Comparison {
public:
    explicit Comparison(const LocationSearch::SortDescriptors& descriptors) {
        for (const auto& d : descriptors) {
            const Key key = d.key == "name" ? Key::name : d.key == "priority" ? Key::priority : d.key == "latency" ? Key::latency : Key::none;
            if (key != Key::none) keys_.push_back({key, d.ascending});
        }
    }
    bool readsNames() const { return reads(Key::name); }
    bool readsNumbers() const { return reads(Key::priority) || reads(Key::latency); }
    // -1 when a goes first, 1 when b does, 0 when equal.
    int operator()(const ZevuDataFetcherTypes::Server& a, const ZevuDataFetcherTypes::Server& b) const {
        for (const auto& [key, ascending] : keys_) {
            int c = 0;
            switch (key) {
            case Key::name: c = a.name.compare(b.name) < 0 ? -1 : (a.name == b.name ? 0 : 1); break;
            case Key::priority: c = a.priority < b.priority ? -1 : (a.priority == b.priority ? 0 : 1); break;
            case Key::latency: c = a.latency < b.latency ? -1 : (a.latency == b.latency ? 0 : 1); break;
            case Key::none: break;
            }
            if (c != 0) return ascending ? c : -c;
        }
        return 0;
    }

private:
    enum class Key { none, name, priority, latency };
    bool reads(Key key) const {
        return std::any_of(keys_.begin(), keys_.end(), [&](const auto& k) { return k.first == key; });
    }
    std::vector<std::pair<Key, bool>> keys_;
};

std::size_t slotOf(const void* p, std::size_t mask) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

}  // namespace

LocationSearch::ServerList LocationSearch::arranged(const ServerList& servers, const SortDescriptors& descriptors) {
    const std::vector<std::uint32_t> positions = arrangedPositions(servers, descriptors);
    ServerList out;
    out.reserve(positions.size());
    for (const std::uint32_t at : positions) out.push_back(servers[at]);
    return out;
}

namespace {
// `arrangedPositions` of any list that answers size() and [].
template <class List>
std::vector<std::uint32_t> positionsInOrder(const List& servers, const LocationSearch::SortDescriptors& descriptors) {
    std::vector<std::uint32_t> out;
    out.reserve(servers.size());
    for (std::size_t at = 0; at < servers.size(); ++at)
        if (servers[at]) out.push_back(static_cast<std::uint32_t>(at));
    const Comparison compare(descriptors);
    std::stable_sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(*servers[a], *servers[b]) < 0; });
    return out;
}
}  // namespace

std::vector<std::uint32_t> LocationSearch::arrangedPositions(const ServerList& servers, const SortDescriptors& descriptors) {
    return positionsInOrder(servers, descriptors);
}

std::optional<std::uint32_t> LocationSearch::Order::placeOf(const Server* server) const {
    if (places_.empty()) return std::nullopt;
    const std::size_t mask = places_.size() - 1;
    for (std::size_t slot = slotOf(server, mask);; slot = (slot + 1) & mask) {
        if (places_[slot].first == server) return places_[slot].second;
        if (!places_[slot].first) return std::nullopt;
    }
}

void LocationSearch::Order::place(const Input& input, const std::vector<std::uint32_t>& arranged) {
    textsPlaced_ = LocationText::changes();
    numbersPlaced_ = LocationNumber::changes();
    const Comparison compare(descriptors_);
    placedKeys_.resize(arranged.size());
    for (std::size_t j = 0; j < arranged.size(); ++j) {
        const Server& here = *input[arranged[j]];
        const bool sameRun = j > 0 && compare(*input[arranged[j - 1]], here) == 0;
        placedKeys_[j] = {j == 0 ? 0 : placedKeys_[j - 1].run + (sameRun ? 0 : 1), here.priority, here.latency};
    }
    std::size_t capacity = 16;
    while (capacity < 2 * arranged.size()) capacity *= 2;
    places_.assign(capacity, {nullptr, 0});
    const std::size_t mask = capacity - 1;
    for (std::size_t j = 0; j < arranged.size(); ++j) {
        const Server* server = input[arranged[j]];
        std::size_t slot = slotOf(server, mask);
        while (places_[slot].first && places_[slot].first != server) slot = (slot + 1) & mask;
        places_[slot] = {server, static_cast<std::uint32_t>(j)};
    }
    placed_ = arranged.size();
    byPlace_.assign(placed_, UINT32_MAX);
    // The input's own order, with each location's place, for the walk along it.
    placedInput_.clear();
    inputPlaces_.clear();
    placedInput_.reserve(input.size());
    inputPlaces_.reserve(input.size());
    for (std::size_t at = 0; at < input.size(); ++at)
        if (const Server* server = input[at]) {
            placedInput_.push_back(server);
            inputPlaces_.push_back(*placeOf(server));
        }
}

std::vector<std::uint32_t> LocationSearch::Order::arrange(const ServerList& servers, const SortDescriptors& descriptors) {
    return arrangeInput(Input{&servers, nullptr}, descriptors);
}

std::vector<std::uint32_t> LocationSearch::Order::arrange(const ServerList& servers, const std::vector<std::uint32_t>& positions,
                                                          const SortDescriptors& descriptors) {
    // The locations' addresses, read in the list's order into a list of their own: the
    // arrangement reads them in order of place, far apart in a large list.
    std::vector<const Server*> located(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) located[i] = servers[positions[i]].get();
    std::vector<std::uint32_t> out = arrangeInput(Input{nullptr, &located}, descriptors);
    for (auto& at : out) at = positions[at];
    return out;
}

std::vector<std::uint32_t> LocationSearch::Order::arrangeInput(const Input& servers, const SortDescriptors& descriptors) {
    const Comparison compare(descriptors);
    if (descriptors == descriptors_ && placed_ > 0) {
        // The place of each location. A search's finds come in the order of the list placed, so
        // they are met in one walk along it; from the first that is not, the rest are looked up.
        constexpr std::uint32_t none = UINT32_MAX;
        std::vector<std::uint32_t> placeAt(servers.size(), none);
        std::size_t walked = 0;
        for (std::size_t at = 0; walked < servers.size(); ++walked) {
            const Server* server = servers[walked];
            if (!server) continue;
            while (at < placedInput_.size() && placedInput_[at] != server) ++at;
            if (at == placedInput_.size()) break;
            placeAt[walked] = inputPlaces_[at++];
        }
        for (std::size_t i = walked; i < servers.size(); ++i)
            if (servers[i])
                if (const auto p = placeOf(servers[i])) placeAt[i] = *p;
        // (place, position in the input) of each location; none when one has no place or comes twice.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
        found.reserve(servers.size());
        bool known = true;
        for (std::size_t i = 0; i < servers.size() && known; ++i) {
            if (!servers[i]) continue;
            const std::uint32_t p = placeAt[i];
            known = p != none && byPlace_[p] == UINT32_MAX;
            if (!known) break;
            byPlace_[p] = static_cast<std::uint32_t>(i);
            found.emplace_back(p, static_cast<std::uint32_t>(i));
        }
        // In order of place: a walk over all places when the finds are many, else a sort of theirs.
        if (known && found.size() * 16 >= placed_) {
            found.clear();
            for (std::uint32_t p = 0; p < byPlace_.size(); ++p)
                if (byPlace_[p] != UINT32_MAX) {
                    found.emplace_back(p, byPlace_[p]);
                    byPlace_[p] = UINT32_MAX;
                }
        } else {
            for (const auto& [p, at] : found) byPlace_[p] = UINT32_MAX;
            if (known) std::sort(found.begin(), found.end());
        }
        if (known) {
            // Each neighbour pair checked. Two locations whose keys are those they were placed by
            // (no name or code changed anywhere since, and their numbers as they were) are in
            // order as their places are, and equal when their places are in one run; any other
            // pair is compared. While no number was assigned anywhere and no location ended (an
            // end counts as a change of its texts), every number is as placed, and none is read.
            const std::uint64_t texts = LocationText::changes();
            const bool namesHeld = !compare.readsNames() || texts == textsPlaced_;
            const bool readsNumbers = compare.readsNumbers() && (LocationNumber::changes() != numbersPlaced_ || texts != textsPlaced_);
            const auto asPlaced = [&](const Server& server, std::uint32_t p) {
                return !readsNumbers || (server.priority == placedKeys_[p].priority && server.latency == placedKeys_[p].latency);
            };
            bool ordered = true;
            for (std::size_t j = 1; j < found.size() && ordered; ++j) {
                if (readsNumbers && j + kAhead < found.size()) {
                    // The two numbers may lie on two lines of memory.
                    const Server* ahead = servers[found[j + kAhead].second];
                    __builtin_prefetch(&ahead->latency);
                    __builtin_prefetch(&ahead->priority);
                }
                const auto [placeBefore, before] = found[j - 1];
                const auto [placeHere, here] = found[j];
                const Server& a = *servers[before];
                const Server& b = *servers[here];
                if (namesHeld && asPlaced(a, placeBefore) && asPlaced(b, placeHere)) {
                    ordered = placedKeys_[placeBefore].run != placedKeys_[placeHere].run || before < here;
                    continue;
                }
                const int c = compare(a, b);
                ordered = c < 0 || (c == 0 && before < here);
            }
            if (ordered) {
                std::vector<std::uint32_t> out(found.size());
                for (std::size_t j = 0; j < found.size(); ++j) out[j] = found[j].second;
                return out;
            }
        }
    }
    ++full_;
    std::vector<std::uint32_t> out = positionsInOrder(servers, descriptors);
    // A whole list gives the places anew; a part of one (arranged in full for its input's order,
    // or a location changed in place) leaves the whole list's places for the next finds.
    if (descriptors == descriptors_ && out.size() < placed_) return out;
    descriptors_ = descriptors;
    place(servers, out);
    return out;
}

}  // namespace morvex
