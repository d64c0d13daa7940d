// The sign-in window in a process of its own: what the application takes from that process, and
// what it does when the process misbehaves, dies, or outlives its use. Stand-in window programs
// (small shell scripts) play the process's side of the pipe; the real one is driven by the login
// page's web sign-in tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <optional>

#include "appkit/SignInWindowChannel.h"
#include "appkit/WebAuthenticationSession.h"
#include "support/SignInWindowStandIn.h"
#include "support/TestSupport.h"

namespace morvex::appkit {
namespace {

using test::waitUntil;
namespace Code = WebAuthenticationSessionErrorCode;

const QUrl kStart("https://signin.example/auth?x=1");
// While this variable is set, a copy of this test binary plays the application in
// WhenTheApplicationDiesItsWindowDiesToo instead of the parent side.
constexpr const char* kParentRole = "MORVEX_TEST_SIGN_IN_APPLICATION";

// What every stand-in below must be given on its input.
const std::string kRequest = "start https://signin.example/auth?x=1 zarnapp 1 Sign%20in 600 560 % % % %";

// A stand-in window that checks its request first.
struct StandIn : test::SignInWindowStandIn {
    explicit StandIn(const std::string& body) : SignInWindowStandIn(body, kRequest) {}
};
using test::processEnded;

// Filled by the completion handler: called turns true at the first report, calls counts reports so
// a test can require exactly one, and url and error keep the last report.
struct Outcome {
    bool called = false;
    int calls = 0;
    std::optional<QUrl> url;
    std::optional<Error> error;
};

// The handler and openOutside capture outcome and opened by reference, so both must outlive the
// returned session.
std::unique_ptr<WebAuthenticationSession> makeSession(Outcome& outcome, std::vector<QUrl>& opened) {
    auto session = std::make_unique<WebAuthenticationSession>(kStart, "zarnapp", [&outcome](std::optional<QUrl> url, std::optional<Error> error) {
        outcome.called = true;
        ++outcome.calls;
        outcome.url = std::move(url);
        outcome.error = std::move(error);
    });
    session->prefersEphemeralWebBrowserSession = true;
    session->windowTitle = "Sign in";
    // Records instead of opening a browser, so each case can compare what the window passed on
    // with its opened list.
    session->openOutside = [&opened](const QUrl& url) { opened.push_back(url); };
    return session;
}

TEST(SignInWindowProcessTest, TheApplicationTakesOnlyAWellFormedAnswerAndEveryOtherEndingIsAFailure) {
    // A set url means the sign-in must succeed with exactly that URL, otherwise code is the
    // expected error; opened stays empty for every failure.
    struct Case {
        const char* name;
        std::string body;
        std::optional<QUrl> url;  // or else the error code
        int code = 0;
        std::vector<QUrl> opened;
    };
    const QUrl callback("zarnapp://callback?code=c0de&state=s%2F1");
    // Bodies ending in cat >/dev/null stay alive reading their input after speaking, so each case
    // also shows the session letting go of or stopping a process that would not end on its own.
    const Case cases[] = {
        {"the callback, after the page's title", "printf 'title Sign%%20in\\ncallback zarnapp://callback?code=c0de&state=s%%252F1\\n'; cat >/dev/null", callback},
        {"an https link for the browser, then the callback",
         "printf 'open https://help.example/terms\\ncallback zarnapp://callback?code=c0de&state=s%%252F1\\n'; cat >/dev/null", callback, 0,
         {QUrl("https://help.example/terms")}},
        {"the user closed the window", "printf 'failed 1 closed\\n'", std::nullopt, Code::canceledLogin},
        {"the page was not secure", "printf 'failed 3 %%\\n'", std::nullopt, Code::insecurePage},
        {"a crash", "kill -SEGV $$", std::nullopt, Code::windowFailed},
        {"an end without an answer", "exit 0", std::nullopt, Code::windowFailed},
        {"a half line, then the end", "printf 'callback zarnapp://callback?code=c0de'", std::nullopt, Code::windowFailed},
        {"garbage", "printf 'HTTP/1.1 200 OK\\r\\n\\r\\n'; cat >/dev/null", std::nullopt, Code::windowFailed},
        {"a line that never ends", "exec tr '\\000' a </dev/zero", std::nullopt, Code::windowFailed},
        {"a callback of another scheme", "printf 'callback https://evil.example/?code=1\\n'; cat >/dev/null", std::nullopt, Code::windowFailed},
        {"a failure the window cannot have", "printf 'failed 99 %%\\n'; cat >/dev/null", std::nullopt, Code::windowFailed},
        {"a file for the browser", "printf 'open file:///etc/passwd\\n'; cat >/dev/null", std::nullopt, Code::windowFailed},
        {"a title that is not UTF-8", "printf 'title %%ff\\n'; cat >/dev/null", std::nullopt, Code::windowFailed},
        {"a callback with a field too many", "printf 'callback zarnapp://a zarnapp://b\\n'; cat >/dev/null", std::nullopt, Code::windowFailed},
        // Written by a program the window started, not by the window's own process.
        {"a callback another process wrote", "/usr/bin/printf 'callback zarnapp://callback?code=c0de&state=s%%252F1\\n'; cat >/dev/null",
         std::nullopt, Code::windowFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn standIn(c.body);
        Outcome outcome;
        std::vector<QUrl> opened;
        auto session = makeSession(outcome, opened);
        ASSERT_TRUE(session->start());
        // Taken now, since after the answer the session no longer runs and the pid is still needed
        // to watch the process end.
        const qint64 pid = session->windowProcessId();
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(waitUntil([&] { return outcome.called; }));
        EXPECT_FALSE(session->isRunning());
        if (c.url) {
            EXPECT_EQ(outcome.url, c.url);
            EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
        } else {
            EXPECT_FALSE(outcome.url.has_value());
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->domain, kWebAuthenticationSessionErrorDomain);
            EXPECT_EQ(outcome.error->code, c.code) << outcome.error->message;
        }
        // An open line followed by a failure, like the file URL, must not reach the browser.
        EXPECT_EQ(opened, c.opened);
        // Every stand-in that waits for more is let go or stopped once the session has its answer.
        EXPECT_TRUE(waitUntil([&] { return processEnded(pid); })) << "the window's process outlived its answer";
        // After test::drain, calls must still be 1: the process exiting or the pipe closing after
        // the answer must not report a second outcome.
        test::drain();
        EXPECT_EQ(outcome.calls, 1);
    }
}

// start still succeeds on a program that does not exist; the failure comes through the handler.
TEST(SignInWindowProcessTest, WithoutItsProgramTheSignInFails) {
    ::setenv("MORVEX_SIGN_IN_PROGRAM", "/nonexistent/MorvexVPNSignIn", 1);
    Outcome outcome;
    std::vector<QUrl> opened;
    auto session = makeSession(outcome, opened);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(waitUntil([&] { return outcome.called; }));
    ::unsetenv("MORVEX_SIGN_IN_PROGRAM");
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->code, Code::windowFailed);
}

TEST(SignInWindowProcessTest, ACancelOrTheSessionsEndStopsAWindowThatWillNotEnd) {
    // A window that ignores the end of its input.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "session destroyed");
        StandIn standIn("printf 'title ready\\n'; trap '' TERM; exec sleep 100000");
        Outcome outcome;
        std::vector<QUrl> opened;
        auto session = makeSession(outcome, opened);
        ASSERT_TRUE(session->start());
        const qint64 pid = session->windowProcessId();
        // Waiting for the title proves the window is running and has been read from before it is
        // stopped.
        ASSERT_TRUE(waitUntil([&] { return session->pageTitle() == "ready"; }));
        if (cancel) {
            // cancel reports at once: the result is checked with no wait.
            session->cancel();
            ASSERT_TRUE(outcome.called);
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->code, Code::canceledLogin);
        } else {
            session.reset();
            EXPECT_FALSE(outcome.called) << "an owner that goes is not told";
        }
        EXPECT_TRUE(waitUntil([&] { return processEnded(pid); }));
    }
}

// The application's side, when the case below starts this program as one: a session on a window
// that never ends; prints the window's process id, then waits to be killed.
void runAsTheApplication() {
    // $$ is the shell's pid and exec sleep keeps it, so the title carries the window process's own
    // id.
    StandIn standIn("printf 'title %s\\n' $$; trap '' TERM HUP; exec sleep 100000");
    Outcome outcome;
    std::vector<QUrl> opened;
    auto session = makeSession(outcome, opened);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(waitUntil([&] { return !session->pageTitle().isEmpty(); }));
    // fflush matters: stdout on a pipe is buffered and this process is later killed, which would
    // lose unflushed output.
    std::printf("window %s\n", qPrintable(session->pageTitle()));
    std::fflush(stdout);
    (void)waitUntil([] { return false; }, std::chrono::milliseconds(120000));
}

TEST(SignInWindowProcessTest, WhenTheApplicationDiesItsWindowDiesToo) {
    // In the child role the test is runAsTheApplication, which returns only when killed or after
    // its 120 second wait.
    if (std::getenv(kParentRole)) return runAsTheApplication();
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kParentRole, "1");
    // The application is killed, so the stand-in's folder is never removed by it: it makes that
    // folder in a temporary folder of this test's, which goes with the test.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    environment.insert("TMPDIR", scratch.path());
    application.setProcessEnvironment(environment);
    // The filter names only this test, so the child runs nothing else.
    application.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SignInWindowProcessTest.WhenTheApplicationDiesItsWindowDiesToo"});
    qint64 window = 0;
    // A line "window 4242" gives 4242, since mid(7) skips the seven bytes of "window "; the wait
    // also stops if the child ends, leaving window at 0.
    ASSERT_TRUE(waitUntil([&] {
        while (application.canReadLine()) {
            const QByteArray line = application.readLine().trimmed();
            if (line.startsWith("window ")) window = line.mid(7).toLongLong();
        }
        return window != 0 || application.state() == QProcess::NotRunning;
    }));
    ASSERT_NE(window, 0) << application.readAllStandardError().toStdString();
    // The window must be alive before the kill, or its end afterwards would prove nothing.
    ASSERT_FALSE(processEnded(window));
    // Killed: nothing of the application runs to stop its window.
    ::kill(static_cast<pid_t>(application.processId()), SIGKILL);
    // SIGKILL runs no code in the application, so the window's end cannot come from the
    // application's own shutdown.
    EXPECT_TRUE(waitUntil([&] { return processEnded(window); })) << "the window outlived the application";
    application.waitForFinished();
    // A surviving window is killed here so its sleep does not outlast the run.
    if (!processEnded(window)) ::kill(static_cast<pid_t>(window), SIGKILL);
}

TEST(SignInWindowChannelTest, LinesComeThroughInAnyPiecesAndBadInputStopsTheReader) {
    using namespace signin;
    // start is not among these verbs, which is why a start line is an unknown verb below.
    const std::vector<Verb> verbs(std::begin(kApplicationVerbs), std::end(kApplicationVerbs));
    // The fields hold a non-ASCII letter, a percent sign, a tab, spaces and an empty field; raw,
    // these break a line, as the bad cases show, so encode must escape them and the reader undo
    // it.
    const QByteArray good = encode(kTitle, {"Anmelden – 100% sicher\t"}) + encode(kFailed, {"1", ""}) +
                            encode(kCallback, {"zarnapp://cb?code=a b&state=%2F"});
    // Every split of the good input reads the same three messages.
    for (qsizetype at = 0; at <= good.size(); ++at) {
        // Splits at every offset from 0 to the full size, so a piece may be empty or end inside a
        // line or an escape.
        Reader reader(verbs);
        ASSERT_TRUE(reader.feed(QByteArrayView(good).first(at)));
        ASSERT_TRUE(reader.feed(QByteArrayView(good).sliced(at)));
        const auto messages = reader.take();
        ASSERT_EQ(messages.size(), 3u) << "split at " << at;
        EXPECT_EQ(messages[0].fields, QStringList{"Anmelden – 100% sicher\t"});
        EXPECT_EQ(messages[1].fields, (QStringList{"1", ""}));
        EXPECT_EQ(messages[2].fields, QStringList{"zarnapp://cb?code=a b&state=%2F"});
        EXPECT_FALSE(reader.hasPartialLine());
    }

    struct Bad {
        const char* name;
        QByteArray input;
    };
    const Bad bad[] = {
        {"unknown verb", "start x\n"},
        {"too few fields", "failed 1\n"},
        {"too many fields", "title a b\n"},
        {"empty field", "failed 1 \n"},
        {"bad escape", "title a%zz\n"},
        {"cut escape", "title a%2\n"},
        {"control byte", "title a\rb\n"},
        {"high byte", "title \xc3\xa9\n"},
        {"not UTF-8 inside an escape", "title %c3%28\n"},
        {"empty line", "\n"},
        {"a line one byte too long", "title " + QByteArray(kMaxLine - 5, 'a') + "\n"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Reader reader(verbs);
        // Each bad line sits between good "before" and "after" lines; reading stops at it and the
        // reader stays failed.
        EXPECT_FALSE(reader.feed(encode(kTitle, {"before"}) + b.input + encode(kTitle, {"after"})));
        EXPECT_TRUE(reader.failed());
        EXPECT_FALSE(reader.error().empty());
        const auto messages = reader.take();
        ASSERT_EQ(messages.size(), 1u) << "what came before stays, nothing after is read";
        EXPECT_EQ(messages[0].fields, QStringList{"before"});
    }
    // The longest line that is allowed.
    Reader longest(verbs);
    // "title " is 6 bytes, so kMaxLine - 6 letters make exactly kMaxLine bytes before the newline;
    // the bad case's kMaxLine - 5 makes kMaxLine + 1.
    EXPECT_TRUE(longest.feed("title " + QByteArray(kMaxLine - 6, 'a') + "\n")) << longest.error();
    EXPECT_EQ(longest.take().size(), 1u);
}

}  // namespace
}  // namespace morvex::appkit
