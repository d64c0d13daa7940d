/*
 * Answers requests to activate tunnel provider extensions and reports each outcome to a delegate
 * held weakly. With real tunnels, activate asks the privileged helper on the SDK's queue which
 * engines it has, and decides from that list. With simulated tunnels, each request gets the
 * outcome named in the runtime settings after a scaled delay; a request that needs approval waits
 * in pending until settleExtensions resolves it. resetExtensions bumps a generation counter, so
 * that every delayed task scheduled earlier through later is dropped. One mutex guards the sets,
 * the delegate and the generation, and delegate calls are made outside it.
 */
#include "zevu/ExtensionManager.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <set>

#include "zevu/internal/ProviderDialer.h"
#include "zevu/internal/Runtime.h"

namespace zevu {

using detail::Runtime;

namespace {
// Passed through ZevuTestAPI::scaled before posting, so the real wait depends on the test scale.
constexpr double kActivationDelay = 1.5;  // seconds, scaled
// Requested only when both configured provider identifiers are empty.
constexpr const char* kFallbackExtension = "com.zevu.packet-tunnel";
// A request for a tunnel whose engine the provider lacks fails with this code.
constexpr int kEngineNotInstalled = 2;
}  // namespace

struct ExtensionManager::Impl {
    mutable std::mutex mutex;
    std::weak_ptr<ExtensionManagerDelegate> delegate;
    std::set<std::string> activated;
    std::set<std::string> pending;  // waiting for the user's approval
    // Each reset increments it; a task from later runs only if the value is unchanged.
    std::uint64_t generation = 0;

    // The delegate is taken under the lock but called without it, so a delegate may query the
    // manager, for example isActivated, without deadlocking on the non-recursive mutex.
    std::shared_ptr<ExtensionManagerDelegate> currentDelegate() {
        std::lock_guard lock(mutex);
        return delegate.lock();
    }

    // Runs on the worker after the delay unless a reset came in between.
    void later(double seconds, std::function<void()> task) {
        std::uint64_t g;
        {
            std::lock_guard lock(mutex);
            g = generation;
        }
        Runtime::get().sdk().postAfter(ZevuTestAPI::scaled(seconds), [this, g, task = std::move(task)] {
            {
                std::lock_guard lock(mutex);
                if (g != generation) return;
            }
            task();
        });
    }

    // Only Completed records the id as activated. WillCompleteAfterReboot is reported but not
    // recorded, so a later activate() without a name requests that id again.
    void complete(const std::string& id, Result result) {
        if (result == Result::Completed) {
            std::lock_guard lock(mutex);
            activated.insert(id);
        }
        if (auto d = currentDelegate()) d->requestCompletedWithBundleId(id, result);
    }

    // Changes no state, so a failed id is requested again by the next activate() without a name.
    void failRequest(const std::string& id, int code) {
        if (auto d = currentDelegate())
            d->requestFailedWithBundleId(id, Error(std::string(ZevuErrorDomain), code, "The system extension request failed."));
    }
};

ExtensionManager::ExtensionManager() : impl_(std::make_unique<Impl>()) {}
ExtensionManager::~ExtensionManager() = default;

ExtensionManager& ExtensionManager::shared() { return Runtime::get().extensions(); }

void ExtensionManager::setDelegate(std::weak_ptr<ExtensionManagerDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
}

std::shared_ptr<ExtensionManagerDelegate> ExtensionManager::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate.lock();
}

bool ExtensionManager::isActivated(const std::string& bundleId) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->activated.contains(bundleId);
}

// A non-empty name is requested even if it is already activated. Without one, only the configured
// ids that have not completed are requested.
void ExtensionManager::activate(std::optional<std::string> systemExtensionName) {
    std::vector<std::string> ids;
    if (systemExtensionName && !systemExtensionName->empty()) {
        ids.push_back(*systemExtensionName);
    } else {
        // Every configured extension that has not completed yet: the OpenVPN-family tunnel's and
        // WireGuard's.
        const auto config = ZevuManager::sharedInstance()->configuration();
        // The duplicate check requests an id once when both configured identifiers are equal. The
        // fallback applies only when both are empty. If both are set and already activated, ids
        // stays empty and nothing is reported.
        for (const auto& id : {config.tunnelProviderBundleIdentifier, config.wireGuardTunnelProviderBundleIdentifier})
            if (!id.empty() && !isActivated(id) && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        if (ids.empty() && config.tunnelProviderBundleIdentifier.empty() &&
            config.wireGuardTunnelProviderBundleIdentifier.empty())
            ids.push_back(kFallbackExtension);
    }
    // The settings are a copy taken once, so the mode and the simulated outcome are fixed for this
    // call.
    const auto settings = Runtime::get().copySettings();
    auto* impl = impl_.get();
    if (!settings.simulatedTunnels) {
        // The tunnels' providers are the privileged helper's engines: a tunnel is installed when
        // the helper answers and has its engine, awaits the user's approval (installing the
        // helper) when the helper does not answer, and fails when the engine is missing.
        const auto config = ZevuManager::sharedInstance()->configuration();
        // Dialling the helper happens on the SDK's queue, not on the caller's thread. ids and the
        // second provider's id are copied in. These tasks are not guarded by the generation.
        Runtime::get().sdk().post([impl, ids, wireGuard = config.wireGuardTunnelProviderBundleIdentifier] {
            const auto engines = detail::ProviderDialer::installedEngines();
            for (const auto& id : ids) {
                // When the helper cannot be reached, every id gets an approval request. A refusal
                // skips the id with no callback at all.
                if (!engines) {
                    // A helper that refuses this program is there: installing it would change
                    // nothing, and the connection tells the refusal when it is dialled.
                    if (engines.error().code == ErrorCode::ProviderRefused) continue;
                    if (auto d = impl->currentDelegate()) d->requestNeedsUserApprovalWithBundleId(id);
                    continue;
                }
                auto has = [&](std::string_view w) { return std::find(engines->begin(), engines->end(), w) != engines->end(); };
                // The id equal to the second configured identifier needs its own engine name; any
                // other id needs one of the four remaining names. For example, engines {"UDP"}
                // complete the first provider and fail the second with kEngineNotInstalled.
                const bool installed = id == wireGuard ? has("WireGuard") : has("UDP") || has("TCP") || has("IKEV") || has("IPSEC");
                if (installed) impl->complete(id, Result::Completed);
                else impl->failRequest(id, kEngineNotInstalled);
            }
        });
        return;
    }
    // Each id gets its own delayed task. The outcome and the error code are copied now, so
    // changing the settings later does not alter requests already made.
    for (const auto& id : ids) {
        impl->later(kActivationDelay, [impl, id, outcome = settings.extensionOutcome, code = settings.extensionErrorCode] {
            switch (outcome) {
            case ExtensionOutcome::Completed: impl->complete(id, Result::Completed); break;
            case ExtensionOutcome::WillCompleteAfterReboot: impl->complete(id, Result::WillCompleteAfterReboot); break;
            case ExtensionOutcome::Failed: impl->failRequest(id, code); break;
            // The id waits in pending until settleExtensions approves or fails it.
            case ExtensionOutcome::NeedsApproval:
                {
                    std::lock_guard lock(impl->mutex);
                    impl->pending.insert(id);
                }
                if (auto d = impl->currentDelegate()) d->requestNeedsUserApprovalWithBundleId(id);
                break;
            }
        });
    }
}

namespace detail {

// Drops the delegate and both sets and invalidates every task still waiting in later, including a
// pending settle.
void resetExtensions(ExtensionManager& extensions) {
    auto* impl = ManagerAccess::impl(extensions);
    std::lock_guard lock(impl->mutex);
    ++impl->generation;
    impl->delegate.reset();
    impl->activated.clear();
    impl->pending.clear();
}

// After 0.2 scaled seconds, takes the pending set out under the lock. Ids parked while the
// delegate calls run wait for the next settle. Approval completes each id; otherwise each fails
// with errorCode.
void settleExtensions(ExtensionManager& extensions, bool approve, int errorCode) {
    auto* impl = ManagerAccess::impl(extensions);
    impl->later(0.2, [impl, approve, errorCode] {
        std::set<std::string> ids;
        {
            std::lock_guard lock(impl->mutex);
            ids.swap(impl->pending);
        }
        for (const auto& id : ids) {
            if (approve) impl->complete(id, ExtensionManager::Result::Completed);
            else impl->failRequest(id, errorCode);
        }
    });
}

}  // namespace detail
}  // namespace zevu
