// Sends one post through the network module to a local server, ends its application, and then
// names every thread of the process still running besides the main one, one a line, once they
// have had 20 s to end. Whatever the module started must end with the application: a thread still
// running while the program's statics are destroyed can crash the program's exit.
// Exit status: 0 when the post was answered and no other thread runs, 1 when one does, 2 for a
// wrong call, 3 when the post failed.
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/NetworkModule.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

namespace {

// The names of the process's threads but the main one.
std::vector<std::string> otherThreads() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == std::to_string(::getpid())) continue;
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: network_end_probe <bundle folder>\n";
        return 2;
    }
    int status = 3;
    {
        QCoreApplication app(argc, argv);
        morvex::Bundle::setMainBundlePath(argv[1]);
        morvex::test::LocalHttpServer server;
        auto* module = morvex::network::load();
        if (!module) return 3;
        module->post(server.baseURL() + "/track", "application/json", "[]", 30000,
                     [&](const morvex::network::PostResult& result) {
                         status = result.failure ? 3 : 0;
                         QCoreApplication::quit();
                     });
        app.exec();
    }
    // A thread the application ended may still be on its way out (its own clean-up runs after it
    // said it finished): it has until the bound to go, a thread left running never goes.
    std::vector<std::string> running;
    morvex::test::waitUntil([&] { return (running = otherThreads()).empty(); }, std::chrono::seconds(20));
    for (const auto& name : running) std::cout << name << "\n";
    return running.empty() ? status : 1;
}
