/*
 * Sends a disliked connection's reason to support and reports the answer to analytics.
 * submitTicket builds the message from the reason and the comment, adds the customer id as "uuid",
 * and posts both through the injected Networking client. The tracking calls share one property
 * builder filled from the current connection info. from_json decodes the service's reply for the
 * ticket's completion.
 */
#include "viewmodels/ConnectionRatingModel.h"

#include "model/JsonCoding.h"
#include "state/User.h"

namespace morvex {

void from_json(const nlohmann::json& j, ConnectionRatingModel::SubmitTicketAPIResponseModel& m) {
    // The reply's only decoded field is "ticket_id", read through coding::requiredInteger.
    m.ticketId = coding::requiredInteger(j, "ticket_id");
}

ConnectionRatingModel::ConnectionRatingModel(Collaborators c) : c_(std::move(c)) {}

std::string ConnectionRatingModel::ticketMessage(std::string_view reasonTitle, std::string_view comment) {
    // For example, "Slow" with "drops often" gives "[Slow] drops often", and "Slow" with an empty
    // comment gives "[Slow]".
    std::string message = "[" + std::string(reasonTitle) + "]";
    if (!comment.empty()) message += " " + std::string(comment);
    return message;
}

void ConnectionRatingModel::submitTicket(std::string_view reasonTitle, std::string_view comment,
                                         std::function<void(Result<SubmitTicketAPIResponseModel>)> completion) {
    const Networking::Parameters parameters{{"message", ticketMessage(reasonTitle, comment)},
                                            {"uuid", c_.customerId ? c_.customerId() : std::string()}};
    if (!c_.networking) {
        // Without a client, the completion gets a failure with code -1 at once, before
        // submitTicket returns.
        if (completion) completion(fail(Error(std::string(kMorvexVPNErrorDomain), -1, "No service client")));
        return;
    }
    c_.networking->postConnectionRatingTicket<SubmitTicketAPIResponseModel>(parameters, std::move(completion));
}

Dictionary ConnectionRatingModel::properties(std::string_view reasonTitle, std::string_view comment, bool submitted) const {
    const ZevuTypes::ConnectionInfo info = c_.connectionInfo ? c_.connectionInfo() : ZevuTypes::ConnectionInfo{};
    return Dictionary{{"server_ip", info.connectedIp.value_or("")},
                      {"server_dns", info.connectionDns.value_or("")},
                      {"selected_protocol_name", info.selectedProtocol},
                      {"dialed_protocol_name", info.dialedProtocol.value_or("")},
                      {"type", "rating"},
                      {"prompt-type", "in-session"},
                      {"reason", std::string(reasonTitle)},
                      {"comment", std::string(comment)},
                      {"submit", submitted}};
}

void ConnectionRatingModel::trackFeedback(std::string_view reasonTitle, std::string_view comment, bool submitted) {
    c_.eventTracker.track(AnalyticsEvent::app_feedback_session, properties(reasonTitle, comment, submitted));
}

void ConnectionRatingModel::trackFeedbackFailure(std::string_view reasonTitle, std::string_view comment) {
    // A failure is always tracked with submit set to false.
    c_.eventTracker.track(AnalyticsEvent::app_fail_feedback_session, properties(reasonTitle, comment, false));
}

}  // namespace morvex
