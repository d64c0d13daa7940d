/*
 * Builds and sends support tickets. ticketParameters gathers the form's message, the account
 * values from the stores, and the system and app versions into one JSON body. submitTicket logs
 * only a description of that body, sends it through the Send function that through() makes, and
 * stores the returned ticket number via a copy of the model. memberAreaURL builds the tickets-page
 * link with the account's identity. The grapheme helpers count and cut text by user-perceived
 * characters for the form's length limit.
 */
#include "viewmodels/SupportTicketModel.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include "api/Networking.h"
#include "foundation/Log.h"
#include "foundation/LogMasking.h"
#include "model/BundleInfo.h"
#include "model/WebLink.h"
#include "state/AppPreferences.h"

namespace morvex {

namespace {

// An absent or null key yields nullopt. A present value of another type makes get<T> throw, which
// fails the decode.
template <class T>
std::optional<T> optionalMember(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

}  // namespace

// Every field is optional, so "{}" decodes to an answer with all four fields empty.
void from_json(const nlohmann::json& j, SupportTicketModel::SupportAPIResponseModel& m) {
    m.result = optionalMember<std::string>(j, "result");
    m.id = optionalMember<std::int64_t>(j, "id");
    m.tid = optionalMember<std::string>(j, "tid");
    m.c = optionalMember<std::string>(j, "c");
}

SupportTicketModel::Send SupportTicketModel::through(Networking& networking) {
    return [&networking](const nlohmann::json& parameters, Answer answer) {
        // Each call forwards the parameters and the moved answer to the client's ticket post.
        networking.postSupportTicket<SupportAPIResponseModel>(parameters, std::move(answer));
    };
}

std::string SupportTicketModel::operatingSystemVersion() {
    // The distribution's version ("12", "24.04", "12.5"), padded to three numbers.
    QStringList numbers;
    auto it = QRegularExpression(QStringLiteral("\\d+")).globalMatch(QSysInfo::productVersion());
    while (it.hasNext() && numbers.size() < 3) numbers << it.next().captured();
    while (numbers.size() < 3) numbers << QStringLiteral("0");
    return numbers.join(u'.').toStdString();
}

nlohmann::json SupportTicketModel::ticketParameters() const {
    // The defaults are read only for the in-app language code behind "locale".
    UserDefaults& defaults = user.defaults();
    return {
        {"message", message},
        {"client_id", user.clientId().value_or("")},
        {"subject", std::string(kSubject)},
        {"username", user.vpnUsername().value_or("")},
        {"email", user.email().value_or("")},
        {"os_version", operatingSystemVersion()},
        {"app_version", appVersionText()},
        {"locale", defaults.string(AppPreferences::Key::preferredLanguageCode).value_or("de")},
        {"device_type", "mac"},
        {"device_model", Networking::hardwareModel()},
    };
}

void SupportTicketModel::submitTicket(std::function<void(bool)> completion) const {
    const nlohmann::json parameters = ticketParameters();
    // The form holds the user's e-mail address and words: the console gets its size at most.
    log::print("Submitting a ticket: " + log::describeBody(parameters.dump()));
    // The answer is stored through the copy taken here, whatever the form does meanwhile.
    SupportTicketModel copy = *this;
    networkingManager(parameters, [copy, completion = std::move(completion)](Result<SupportAPIResponseModel> answer) mutable {
        if (!answer) {
            if (completion) completion(false);
            return;
        }
        // An accepted answer without "tid" stores "" as the ticket number.
        copy.user.setSupportTicketNo(answer->tid.value_or(""));
        if (completion) completion(true);
    });
}

std::optional<std::string> SupportTicketModel::memberAreaURL() const {
    const std::optional<std::string> method = user.loginMethod();
    // "username" and "email" are the two log-in kinds the identity query tells apart.
    std::optional<bool> isEmail;
    // Any other method, or none, leaves isEmail empty, so the query does not say which log-in kind
    // the account uses.
    if (method == "username") isEmail = false;
    else if (method == "email") isEmail = true;
    // An empty uuid is passed as no uuid at all.
    const std::string uuid = user.uuid();
    return user.urlWithIdentityQuery(WebLink::Home, "/applinks/tickets", user.vpnUsername().value_or(""), isEmail,
                                     uuid.empty() ? std::nullopt : std::optional<std::string>(uuid));
}

int SupportTicketModel::perceivedLength(const QString& text) {
    // The count is taken over grapheme boundaries after the start. For "ab" the boundaries come at
    // 1 and 2, giving 2. For "e" followed by a combining accent (two UTF-16 units) the count is 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// A count of zero or less gives empty text. A count larger than the text's length gives the whole
// text. The cut always falls on a grapheme boundary, so it never splits a combining sequence or a
// surrogate pair.
QString SupportTicketModel::perceivedPrefix(const QString& text, int count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) break;
        end = next;
        ++seen;
    }
    return text.left(end);
}

}  // namespace morvex
