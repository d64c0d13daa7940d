/*
 * Lists the cities of one country on top of LocationListModel. It keeps the country's name for
 * analytics and measures city latencies when ping is enabled, replacing the content with the
 * measured list. Search runs over the list with cities, and a chosen row connects as a city. An
 * account change ends any fetch, rereads the ping setting and measures again.
 */
#include "catalog/CitiesControllerModel.h"

#include <QPointer>

namespace morvex {

CitiesControllerModel::CitiesControllerModel(LocationEngine engine_, ZevuDataFetcher fetcher, PreservedPreferences preference_,
                                             EventTracker eventTracker_, QObject* parent)
    : LocationListModel(std::move(engine_), std::move(fetcher), std::move(preference_), std::move(eventTracker_), parent) {
    refreshPingSetting();
}

void CitiesControllerModel::setCountryName(std::optional<std::string> value) {
    countryName_ = std::move(value);
    emit propertyChanged(QStringLiteral("countryName"));
}

void CitiesControllerModel::loadCities() {
    // Nothing happens when ping is off, a measurement is already running, or there is no content
    // to measure.
    if (!preference.enablePing() || fetching_ || !content()) return;
    setFetching(true);
    QPointer<CitiesControllerModel> self(this);
    latencies.measureCities(*content(), [self](ServerList measured) {
        // The QPointer turns a reply that arrives after the model is gone into a no-op.
        if (!self) return;
        self->setContent(std::move(measured));
        self->setFetching(false);
    });
}

void CitiesControllerModel::trackCountryOpened() {
    // No event is sent until a country name has been set.
    if (countryName_) eventTracker.track(AnalyticsEvent::app_cities_viewed, Dictionary{{"country", *countryName_}});
}

void CitiesControllerModel::applySearch() { searchIn(contentWithCities_); }

void CitiesControllerModel::connectCity(const ServerPtr& server, bool searching) {
    connectRow(server, ZevuTypes::ConnectVia::City, searching, citiesDelegate);
}

void CitiesControllerModel::vpnAccountDidChange() {
    // Fetching is cleared first so the loadCities that follows is not turned away by a run begun
    // under the previous account.
    setFetching(false);
    refreshPingSetting();
    loadCities();
}

}  // namespace morvex
