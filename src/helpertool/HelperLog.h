#pragma once
// The helper's two kinds of log lines: plain lines on standard output, and the system log under
// the helper's bundle identifier with the category "HelperTOOL" (info messages only).
//
// Two levels. By default the helper says what happened on this machine: it serves, which caller
// it accepted or refused and why, what a command or a tunnel did, that it stopped. The trace lines
// it writes for every step of a connection and of the caller check ("@Helper Init", "@CODESIGN
// executeSecFunction", …) are written word for word only at the debug level: the option --debug,
// or MORVEX_HELPER_DEBUG=1 in its environment.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::helper {

inline constexpr std::string_view kLogCategory = "HelperTOOL";

// A line on standard output.
void print(std::string_view line);
// A line on standard error (the system log of a service).
void logError(std::string_view line);

// The debug level, off at start; any thread may ask.
void setTracing(bool on);
bool tracing();
// A trace line on standard output, at the debug level only.
void trace(std::string_view line);
// A trace line on standard output and in the system log, at the debug level only.
void traceReport(std::string_view line);

// Holds back every line that print, logError and SystemLog::info write on this thread while it
// lives, so the lines about one connection can be written together, or not at all when callers
// come faster than the log takes them.
class LineCapture {
public:
    enum class Kind { print, error, system };
    struct Line {
        Kind kind;
        std::string text;
    };
    LineCapture();
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;
    // Ends the holding back and hands over the lines held so far.
    std::vector<Line> take();
    // Writes lines as they would have been written.
    static void write(const std::vector<Line>& lines);

private:
    LineCapture* previous_;
    std::vector<Line> lines_;
    bool active_ = true;
    friend struct LineCaptureAccess;
};

class SystemLog {
public:
    using Sink = std::function<void(std::string_view subsystem, std::string_view category, std::string_view message)>;
    // The subsystem is fixed by the first message; later calls change nothing.
    static void setSubsystem(std::string subsystem);
    static void info(std::string_view message);
    // Replaces syslog as the destination (tests); an empty sink restores syslog.
    static void setSink(Sink sink);
};

}  // namespace morvex::helper
