// The support ticket against the fake service: the ten parameters as the stores hold them, the
// ticket number kept after an accepted send and left alone after a failed one, the member-area
// link, and lengths counted as the user sees characters.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "alerts/FakeServiceTest.h"
#include "state/AppPreferences.h"
#include "viewmodels/SupportTicketModel.h"

namespace morvex {
namespace {

// Every ticket is posted to this route on the fake service, so each test reads its requests, or
// scripts the next answer, by this path alone.
constexpr const char* kRoute = "/MorvexVPN/ticket/create";

class SupportTicketModelTest : public test::FakeServiceTest {
protected:
    // Returns a fresh model whose networking goes through the fixture's fake service, so no
    // request leaves the test and each one can be read back by its route.
    SupportTicketModel model() {
        SupportTicketModel m;
        m.networkingManager = SupportTicketModel::through(networking);
        return m;
    }
    // Sends and answers whether the service accepted the ticket.
    bool send(const SupportTicketModel& m) {
        // The optional stays empty until the handler runs, so the wait below can tell "not
        // answered yet" apart from an answer of false.
        std::optional<bool> accepted;
        int calls = 0;
        // The handler may run on a later turn of the queue; capturing locals by reference holds
        // only because this method waits for the answer before returning.
        m.submitTicket([&](bool ok) {
            ++calls;
            accepted = ok;
        });
        EXPECT_TRUE(test::waitUntil([&] { return accepted.has_value(); }));
        // Settling after the answer lets any request still in flight finish, so a late second call
        // of the handler would still show in the count.
        test::settleRequests();
        EXPECT_EQ(calls, 1);
        // A timed-out wait reads as not accepted; the failed wait has already been reported above.
        return accepted.value_or(false);
    }
};

TEST_F(SupportTicketModelTest, TheTicketCarriesTheTenValuesAsStoredAndTheMessageUnchanged) {
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<std::string> language;
        nlohmann::json account;  // client_id, username, email, locale as sent
    };
    // With nobody signed in, each account field is sent as an empty string rather than left out,
    // which keeps the body at ten keys; with no stored language the body's locale is expected to
    // be "de".
    const std::vector<Case> cases = {
        {"signed in, English", true, "en", {{"client_id", "42"}, {"username", "morvex0s1"}, {"email", "alex@example.com"}, {"locale", "en"}}},
        {"nobody, no language", false, std::nullopt, {{"client_id", ""}, {"username", ""}, {"email", ""}, {"locale", "de"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests from the previous case are cleared, so requestsTo finds only this case's single
        // POST.
        service.clearRequests();
        User user;
        user.setClientId(c.signedIn ? std::optional<std::string>("42") : std::nullopt);
        user.setVpnUsername(c.signedIn ? std::optional<std::string>("morvex0s1") : std::nullopt);
        user.setEmail(c.signedIn ? std::optional<std::string>("alex@example.com") : std::nullopt);
        // The no-language case removes the key rather than storing an empty value, so the model
        // meets a language that is absent.
        if (c.language) UserDefaults::standard().set(Value(*c.language), AppPreferences::Key::preferredLanguageCode);
        else UserDefaults::standard().removeObject(AppPreferences::Key::preferredLanguageCode);

        SupportTicketModel m = model();
        // Blanks and newlines on both ends show whether the model trims the message before
        // sending.
        m.message = "  \n  the tunnel drops\n ";
        EXPECT_TRUE(send(m));
        const auto requests = service.requestsTo(kRoute);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        const auto body = requests[0].json();
        ASSERT_TRUE(body && body->is_object());
        // Exactly ten keys, each a string as the next line checks, so no extra field and no
        // number-typed value goes out.
        EXPECT_EQ(body->size(), 10u) << body->dump();
        for (const auto& [key, value] : body->items()) EXPECT_TRUE(value.is_string()) << key;
        EXPECT_EQ((*body)["message"], "  \n  the tunnel drops\n ") << "sent as written, blanks and all";
        EXPECT_EQ((*body)["subject"], "Support ticket from MorvexVPN Mac.");
        EXPECT_EQ((*body)["device_type"], "mac");
        for (const auto& [key, value] : c.account.items()) EXPECT_EQ((*body)[key], value) << key;
        // Only the shape of the two versions is checked, three dotted numbers and "version
        // (build)", since their values depend on the machine and build running the test.
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(QString::fromStdString((*body)["os_version"])).hasMatch())
            << (*body)["os_version"];
        EXPECT_TRUE(QRegularExpression("^\\S+ \\(\\S+\\)$").match(QString::fromStdString((*body)["app_version"])).hasMatch())
            << (*body)["app_version"];
    }
}

TEST_F(SupportTicketModelTest, OnlyAnAcceptedSendStoresTheTicketNumber) {
    struct Case {
        const char* name;
        fake::Answer answer;
        bool accepted;
        std::string stored;
    };
    // Acceptance rests on a success envelope, not on a ticket number: the "no number" answer is
    // accepted and stores an empty string over "earlier", while each failure leaves "earlier" in
    // place.
    const std::vector<Case> cases = {
        {"number", fake::Answer::envelope({{"result", "success"}, {"tid", "12345"}}), true, "12345"},
        {"no number", fake::Answer::envelope({{"result", "success"}, {"id", 7}}), true, ""},
        {"refused", fake::Answer::envelope(nlohmann::json::object(), 500, "Server error"), false, "earlier"},
        {"not JSON", fake::Answer::malformed(), false, "earlier"},
        {"connection dropped", fake::Answer::dropped(), false, "earlier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding "earlier" before each case is what makes a failed send visible: the stored
        // number must still read "earlier" afterwards.
        User().setSupportTicketNo(std::string("earlier"));
        // Only the next answer on this route is scripted, so each case gets its own answer and
        // nothing carries over.
        service.failNext(kRoute, c.answer);
        EXPECT_EQ(send(model()), c.accepted);
        EXPECT_EQ(User().supportTicketNo(), std::optional<std::string>(c.stored));
    }
}

TEST_F(SupportTicketModelTest, TheMemberAreaLinkNamesTheAccountAndAddsTheUuidForAnEmailLogIn) {
    struct Case {
        std::optional<std::string> method;
        bool uuidSent;
    };
    // Only the "email" login method adds the uuid; "username", "apple" and no method at all leave
    // it out, while the user name is in every link.
    for (const auto& c : std::vector<Case>{{"username", false}, {"email", true}, {std::nullopt, false}, {"apple", false}}) {
        SCOPED_TRACE(c.method.value_or("<none>"));
        User user;
        user.setVpnUsername(std::string("morvex0s1"));
        user.setUuid(std::string("4f0c2a9e-0000-4000-8000-000000000042"));
        user.setLoginMethod(c.method);
        const auto link = model().memberAreaURL();
        ASSERT_TRUE(link);
        EXPECT_NE(link->find("/applinks/tickets?"), std::string::npos) << *link;
        EXPECT_NE(link->find("sUsername=morvex0s1"), std::string::npos) << *link;
        EXPECT_EQ(link->find("uuid=4f0c2a9e") != std::string::npos, c.uuidSent) << *link;
    }
}

TEST_F(SupportTicketModelTest, LengthsCountCharactersAsTheUserSeesThem) {
    const QString accented = QString::fromUtf8("e\u0301");                       // e and a combining acute
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one emoji sequence
    // Lengths count grapheme clusters: the accented e, the joined family sequence and the two
    // letters make 4, though the string holds many more code units.
    EXPECT_EQ(SupportTicketModel::perceivedLength(accented + family + "ab"), 4);
    // A prefix of 2 keeps whole clusters, so neither the combining accent nor part of the emoji
    // sequence is cut off.
    EXPECT_EQ(SupportTicketModel::perceivedPrefix(accented + family + "ab", 2), accented + family);
    // A prefix longer than the text returns the text whole, and an empty string counts 0.
    EXPECT_EQ(SupportTicketModel::perceivedPrefix("abc", 5), "abc");
    EXPECT_EQ(SupportTicketModel::perceivedLength(""), 0);
}

}  // namespace
}  // namespace morvex
