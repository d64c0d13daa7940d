#pragma once
// A list of locations that the catalogue, the list models and the screens hold at once: copies
// share one list that nobody changes, so handing the whole catalogue from where it is kept to the
// list shown (and a search that narrows nothing) copies no location's holder. Reads as an
// optional list: none, or a list (maybe empty). Lists replaced are let go of on the main thread:
// handing them to another thread cost more, since its core had to fetch each holder's count first.
#include <memory>
#include <optional>
#include <utility>

#include "model/ServerRecord.h"

namespace morvex {

class SharedServerList {
public:
    using ServerList = ZevuDataFetcherTypes::ServerList;

    SharedServerList() = default;
    SharedServerList(std::nullopt_t) {}
    SharedServerList(ServerList list) : list_(std::make_shared<const ServerList>(std::move(list))) {}
    SharedServerList(std::optional<ServerList> list) {
        if (list) list_ = std::make_shared<const ServerList>(std::move(*list));
    }

    bool has_value() const { return list_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const ServerList& operator*() const { return *list_; }
    const ServerList* operator->() const { return list_.get(); }
    ServerList value_or(ServerList fallback) const { return list_ ? *list_ : std::move(fallback); }
    // The list itself, for a holder that outlives this one (null for none).
    const std::shared_ptr<const ServerList>& shared() const { return list_; }

private:
    std::shared_ptr<const ServerList> list_;
};

}  // namespace morvex
