// The built program and the screenshot tool, run as their own processes.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FakeService.h"
#include "foundation/Bundle.h"
#include "foundation/RunningApplications.h"
#include "support/TestSupport.h"
#include "appkit/Xcb.h"

namespace morvex {
namespace {

QProcessEnvironment programEnvironment(const fake::FakeService& service, const test::TempDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MORVEX_KEYCHAIN", "file");
    env.insert("MORVEX_SERVICE_URL", QString::fromStdString(service.baseURL()));
    env.insert("ZEVU_SERVER_OVERRIDE", QStringLiteral("127.0.0.1:%1").arg(service.port()));
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.path() / "config").string()));
    return env;
}

// The built program started with `environment`, its output and errors merged.
bool startProgram(QProcess& program, const QProcessEnvironment& environment) {
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(MORVEX_APPLICATION_PROGRAM, {});
    return program.waitForStarted(5000);
}

TEST(ProgramTest, TheProgramOpensItsMainWindowOffscreenAndQuitsWithStatusZero) {
    fake::FakeService service;
    ASSERT_TRUE(service.start());
    test::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MORVEX_KEYCHAIN", "file");
    env.insert("MORVEX_SERVICE_URL", QString::fromStdString(service.baseURL()));
    env.insert("ZEVU_SERVER_OVERRIDE", QStringLiteral("127.0.0.1:%1").arg(service.port()));
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.path() / "config").string()));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(MORVEX_APPLICATION_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray output;
    const bool opened = test::waitUntil([&] {
        output += program.readAll();
        return output.contains("[MainWindowController] main window shown") &&
               output.contains("[AppDelegate] LanguageManager initialized");
    }, std::chrono::milliseconds(15000));
    ASSERT_TRUE(opened) << output.toStdString();
    EXPECT_TRUE(std::filesystem::exists(home.path() / "config" / "MorvexVPN")) << "its state lives in the given folder";

    program.terminate();  // SIGTERM asks the application to quit, as a session ending does
    ASSERT_TRUE(program.waitForFinished(10000)) << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << (output + program.readAll()).toStdString();
}

// The first start of a user who never chose a language: whatever the system speaks, the login
// window's texts are looked up in the language the language manager picks, the one the sign-in
// window and every later screen use (the manager is made before the first window).
TEST(ProgramTest, OnTheFirstStartTheLoginWindowSpeaksTheLanguageOfEveryLaterScreen) {
    fake::FakeService service;
    ASSERT_TRUE(service.start());
    for (const char* system : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(system);
        test::TempDir home;  // nothing stored: no language chosen
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("MORVEX_KEYCHAIN", "file");
        env.insert("MORVEX_SERVICE_URL", QString::fromStdString(service.baseURL()));
        env.insert("ZEVU_SERVER_OVERRIDE", QStringLiteral("127.0.0.1:%1").arg(service.port()));
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.path() / "config").string()));
        for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(var);
        env.insert("LANG", system);
        env.insert("MORVEX_LOG_LOOKUPS", "1");  // the lookups' steps, read below

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(MORVEX_APPLICATION_PROGRAM, {});
        ASSERT_TRUE(program.waitForStarted(5000));
        QByteArray output;
        // The login window's title is looked up through the manager's language, and that is German.
        const QByteArray lookup = "[PrivateBundle] Attempting to localize key: 'login.title'";
        const bool shown = test::waitUntil([&] {
            output += program.readAll();
            const auto at = output.indexOf(lookup);
            return at >= 0 && output.indexOf("Associated Language", at) >= 0;
        }, std::chrono::milliseconds(15000));
        program.terminate();
        program.waitForFinished(10000);
        output += program.readAll();
        ASSERT_TRUE(shown) << output.toStdString();
        const auto at = output.indexOf(lookup);
        const QByteArray language = output.mid(output.indexOf("Associated Language", at), 30);
        EXPECT_TRUE(language.startsWith("Associated Language: 'de'")) << language.toStdString();
        EXPECT_LT(output.indexOf("LanguageManager: Initial bundle language set."), at)
            << "the manager is made before the login window";
    }
}

// Both processes run on the test's private session bus: the second finds the first by its bus
// name, asks it to show its window, and leaves with status 0; the first stays and shows it.
TEST(ProgramTest, ASecondLaunchBringsTheFirstInstancesWindowUpAndExitsZero) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a private session bus (run through run-on-private-bus.sh)";
    fake::FakeService service;
    ASSERT_TRUE(service.start());
    test::TempDir home;
    const QProcessEnvironment env = programEnvironment(service, home);

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(MORVEX_APPLICATION_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray firstOutput;
    ASSERT_TRUE(test::waitUntil([&] {
        firstOutput += first.readAll();
        return firstOutput.contains("[MainWindowController] main window shown");
    }, std::chrono::milliseconds(15000))) << firstOutput.toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(MORVEX_APPLICATION_PROGRAM, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    const QByteArray secondOutput = second.readAll();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondOutput.toStdString();
    EXPECT_TRUE(secondOutput.contains("already running in this session: its window is shown")) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("[MainWindowController] main window shown")) << "the second process opened a window of its own";

    EXPECT_TRUE(test::waitUntil([&] {
        firstOutput += first.readAll();
        return firstOutput.contains("[Application] window shown at a second launch's request");
    }, std::chrono::milliseconds(10000))) << firstOutput.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance keeps running";

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

// On a Wayland desktop (a headless compositor of the test's own) the window's app_id is the id of
// the installed desktop entry, so the shell finds the entry's name and icon for it. The program's
// side of the protocol is read from its own trace (WAYLAND_DEBUG).
TEST(ProgramTest, OnWaylandTheWindowsAppIdIsTheDesktopEntrysId) {
    fake::FakeService service;
    ASSERT_TRUE(service.start());
    test::TempDir home;
    const auto runtime = home.path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    QProcessEnvironment compositorEnv = QProcessEnvironment::systemEnvironment();
    compositorEnv.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    QProcess compositor;
    compositor.setProcessEnvironment(compositorEnv);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"),
                                                QStringLiteral("--socket=morvex-test"), QStringLiteral("--no-config"),
                                                QStringLiteral("--idle-time=0")});
    ASSERT_TRUE(compositor.waitForStarted(5000)) << "weston is missing (./dev setup installs it)";
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(runtime / "morvex-test"); }))
        << compositor.readAll().toStdString();

    QProcessEnvironment env = programEnvironment(service, home);
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("WAYLAND_DISPLAY", "morvex-test");
    env.insert("WAYLAND_DEBUG", "client");
    env.remove("DISPLAY");
    QProcess program;
    ASSERT_TRUE(startProgram(program, env));
    QByteArray output;
    const QByteArray request = ".set_app_id(\"";
    ASSERT_TRUE(test::waitUntil([&] {
        output += program.readAll();
        const auto at = output.indexOf(request);
        return at >= 0 && output.indexOf('"', at + request.size()) >= 0;
    })) << output.right(4000).toStdString();
    const auto at = output.indexOf(request) + request.size();
    const QByteArray appId = output.mid(at, output.indexOf('"', at) - at);
    EXPECT_EQ(appId.toStdString(), MORVEX_DESKTOP_ENTRY_ID);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(MORVEX_DESKTOP_ENTRY_TEMPLATE)))
        << "the installed entry is made from " << MORVEX_DESKTOP_ENTRY_TEMPLATE;

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    compositor.terminate();
    EXPECT_TRUE(compositor.waitForFinished(10000));
}

// On an X11 desktop (an X server of the test's own, no window manager) a second launch's startup
// notification id reaches the first instance, which tells the launcher that the launch is complete
// ("remove" of that id on the root window) and asks for its window to be activated at the launch's
// time, as a window manager that guards the focus needs. The test listens on the root window as a
// launcher and a window manager would.
TEST(ProgramTest, OnX11ASecondLaunchsStartupIdEndsItsFeedbackAndActivatesTheWindowAtItsTime) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a private session bus (run through run-on-private-bus.sh)";
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(5000)) << "Xvfb is missing (./dev setup installs it)";
    QByteArray number;
    ASSERT_TRUE(test::waitUntil([&] {
        number += server.readAllStandardOutput();
        return number.contains('\n');
    }));
    const QByteArray display = ":" + number.trimmed();
    struct Connection {
        xcb_connection_t* c;
        ~Connection() { xcb_disconnect(c); }
    } x{xcb_connect(display.constData(), nullptr)};
    ASSERT_EQ(xcb_connection_has_error(x.c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, root, XCB_CW_EVENT_MASK, &mask);
    const auto atom = [&](const char* name) { return appkit::xcb::internAtom(x.c, name); };
    const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN"), more = atom("_NET_STARTUP_INFO"),
                     active = atom("_NET_ACTIVE_WINDOW");
    std::vector<std::string> startupMessages;
    std::vector<uint32_t> activationTimes;
    std::map<xcb_window_t, std::string> pieces;  // a message being sent, by its window
    const auto readEvents = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.c)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (m->type == active) activationTimes.push_back(m->data.data32[1]);
                if (m->type == begin) pieces[m->window].clear();
                if (m->type == begin || m->type == more) {
                    const char* data = reinterpret_cast<const char*>(m->data.data8);
                    const std::size_t length = strnlen(data, 20);
                    pieces[m->window].append(data, length);
                    if (length < 20) startupMessages.push_back(std::exchange(pieces[m->window], {}));
                }
            }
            std::free(event);
        }
    };

    fake::FakeService service;
    ASSERT_TRUE(service.start());
    test::TempDir home;
    QProcessEnvironment env = programEnvironment(service, home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString::fromLatin1(display));
    env.remove("WAYLAND_DISPLAY");
    env.remove("XDG_ACTIVATION_TOKEN");
    env.remove("DESKTOP_STARTUP_ID");
    QProcess first;
    ASSERT_TRUE(startProgram(first, env));
    QByteArray firstOutput;
    ASSERT_TRUE(test::waitUntil([&] {
        firstOutput += first.readAll();
        return firstOutput.contains("[MainWindowController] main window shown");
    }, std::chrono::milliseconds(15000))) << firstOutput.toStdString();

    // A launcher's id, with a quote to be escaped in the message, and the time of the user's click.
    const std::string startupId = "launcher-7\"q_TIME4242";
    env.insert("DESKTOP_STARTUP_ID", QString::fromStdString(startupId));
    QProcess second;
    ASSERT_TRUE(startProgram(second, env));
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(test::waitUntil([&] {
        readEvents();
        return !startupMessages.empty() && !activationTimes.empty();
    })) << (firstOutput + first.readAll()).toStdString();
    EXPECT_EQ(startupMessages, std::vector<std::string>{"remove: ID=\"launcher-7\\\"q_TIME4242\""});
    EXPECT_EQ(activationTimes, std::vector<uint32_t>{4242});

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(10000));
}

// The session's name held by a program that is not MorvexVPN (this test program): the launch asks
// that program nothing, opens no window, and tells the user in a dialog instead of a console line.
TEST(ProgramTest, ALaunchThatFindsItsNameHeldByAnotherProgramSaysSoInADialog) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a private session bus (run through run-on-private-bus.sh)";
    fake::FakeService service;
    ASSERT_TRUE(service.start());
    test::TempDir home;
    // Gives the name back however the test ends: later cases launch the program again.
    struct Holder {
        QString name = QString::fromStdString(*RunningApplications::busName(*Bundle::main().bundleIdentifier()));
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "program-test-holder");
        ~Holder() {
            bus.interface()->unregisterService(name);
            QDBusConnection::disconnectFromBus("program-test-holder");
        }
    } holder;
    ASSERT_EQ(holder.bus.interface()->registerService(holder.name).value(), QDBusConnectionInterface::ServiceRegistered);

    QProcess program;
    ASSERT_TRUE(startProgram(program, programEnvironment(service, home)));
    QByteArray output;
    const bool told = test::waitUntil([&] {
        output += program.readAll();
        return output.contains("[Application] told the user: ") || program.state() == QProcess::NotRunning;
    }, std::chrono::milliseconds(15000));
    output += program.readAll();
    EXPECT_TRUE(told && output.contains("[Application] told the user: ")) << output.toStdString();
    EXPECT_TRUE(output.contains("held by another program")) << output.toStdString();
    EXPECT_FALSE(output.contains("[MainWindowController] main window shown")) << output.toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << "the dialog waits for the user";
    program.kill();
    program.waitForFinished(10000);
}

// Whoever sets the application's environment does not choose what runs as its sign-in window: the
// stand-in that test programs may name (MORVEX_SIGN_IN_PROGRAM) exists in test programs only.
TEST(ProgramTest, TheApplicationReadsNoStandInForItsSignInWindow) {
    // Read in pieces (the programs carry their debug sections), each after the end of the last.
    auto holds = [](const std::filesystem::path& program, const std::string& text) {
        std::ifstream in(program, std::ios::binary);
        std::string window;
        std::vector<char> piece(1 << 20);
        while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
            window.append(piece.data(), static_cast<std::size_t>(in.gcount()));
            if (window.find(text) != std::string::npos) return true;
            window.erase(0, window.size() - std::min(window.size(), text.size() - 1));
        }
        return false;
    };
    ASSERT_TRUE(holds("/proc/self/exe", "MORVEX_SIGN_IN_PROGRAM")) << "the control: a test program reads it";
    EXPECT_FALSE(holds(MORVEX_APPLICATION_PROGRAM, "MORVEX_SIGN_IN_PROGRAM"));
}

TEST(ProgramTest, ShotsWritesItsPictures) {
    test::TempDir out;
    QProcess shots;
    shots.setProcessChannelMode(QProcess::MergedChannels);
    // Two screens are enough to see the program write its pictures; every screen's states are
    // rendered by the shots_every_screen test.
    shots.start(MORVEX_SHOTS_PROGRAM, {"--out", QString::fromStdString(out.path().string()), "splash", "main-window"});
    ASSERT_TRUE(shots.waitForFinished(60000));
    const std::string log = shots.readAll().toStdString();
    ASSERT_EQ(shots.exitCode(), 0) << log;
    for (const char* name : {"splash-default.png", "main-window-after-splash.png", "main-window-quit-sheet.png"}) {
        SCOPED_TRACE(name);
        QImage image(QString::fromStdString((out.path() / name).string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(760, 500));
    }
}

}  // namespace
}  // namespace morvex
