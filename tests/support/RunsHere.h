#pragma once
// A case that needs what a plain test process lacks (a keyring of its own, an X server) makes it:
// when this process cannot give it, the case runs once more in a child process of this program,
// through the runner script that makes it (a private session bus with a gnome-keyring of its own in
// a scratch home, or an Xvfb of its own), and the child's result is this case's. So every case runs
// wherever the suite runs, and none skips for want of it.
//
//   if (!test::runsHere(test::Needs::XServer)) return;  // the child ran the case and said how it went
namespace morvex::test {

enum class Needs {
    KeyringWithLoginCollection,     // a Secret Service whose login collection is made and unlocked
    KeyringWithoutLoginCollection,  // a Secret Service nobody unlocked at log-in: no login collection
    XServer,                        // the xcb platform on an X server, on a private session bus
};

// The password the keyring of KeyringWithLoginCollection is made and unlocked with.
inline constexpr const char* kKeyringPassword = "morvex-test-keyring";

// True when this process has what the case needs, so the case goes on here. Otherwise runs the
// running case in a child that has it, records a failure (with the child's output) unless the child
// passed it, and returns false: the case returns.
bool runsHere(Needs needs);

}  // namespace morvex::test
