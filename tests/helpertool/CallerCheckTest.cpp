/*
 * Tests the check that a process calling the helper runs a program signed with the same key as the
 * helper itself. The fixture makes two signing keys in a temporary folder, writes and signs
 * programs there, and builds CallerCheck objects whose two lookups (the helper's own program, and
 * the caller's program for a pid) return fixed paths, so only the last test reads real processes.
 * The tests go from single checks (checkSignature), through limits on size, file type and time, to
 * the verdict cache (SignatureVerdicts) and its limit on hashing at once, and then to
 * CallerCheck's verdicts, refusals and log lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "foundation/Log.h"
#include "foundation/FrameCodec.h"
#include "helpertool/CallerCheck.h"
#include "helpertool/CodeSignature.h"
#include "helpertool/HelperLog.h"
#include "support/TestSupport.h"

using namespace morvex;
using namespace morvex::helper;

namespace {

// Two signing keys and programs signed (or not) with them.
class CallerCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both keys exist before any test body runs; an ASSERT here stops the test, since no
        // program can be signed without its key.
        ASSERT_TRUE(generateSigningKey(key("ours")));
        ASSERT_TRUE(generateSigningKey(key("theirs")));
    }
    std::filesystem::path key(const std::string& name) const { return dir_.path() / (name + ".pem"); }
    // Writes in binary and replaces any file of the same name; every unsigned program gets the
    // same default bytes.
    std::filesystem::path program(const std::string& name, const std::string& contents = "program bytes") const {
        const auto p = dir_.path() / name;
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }
    std::filesystem::path signedProgram(const std::string& name, const std::string& keyName) const {
        // Each signed program's bytes name it ("code of app"), so two programs never share
        // contents; EXPECT rather than ASSERT because this helper returns a value, so a failed
        // signing is recorded and the test goes on.
        const auto p = program(name, "code of " + name);
        EXPECT_TRUE(signProgram(p, key(keyName)));
        return p;
    }
    // Signatures always sit beside the program, at its path with ".sig" appended.
    static SignedProgram codeOf(const std::filesystem::path& p) { return {p, p.string() + ".sig"}; }
    // The lambdas capture by copy so they outlive this call; the caller lookup ignores its pid, so
    // any pid (1234 below) yields the same program.
    CallerCheck checkFor(const std::filesystem::path& self, const std::filesystem::path& caller) const {
        return CallerCheck({[=] { return std::optional(codeOf(self)); },
                            [=](pid_t) { return std::optional(codeOf(caller)); }});
    }

    test::TempDir dir_;
};

}  // namespace

TEST_F(CallerCheckTest, SignatureNamesItsKeyAndCatchesEveryChange) {
    const auto p = signedProgram("app", "ours");
    const auto info = checkSignature(p, p.string() + ".sig");
    ASSERT_TRUE(info) << info.error().message;
    ASSERT_EQ(info->certificates.size(), 1u);
    EXPECT_EQ(info->certificates[0].size(), 32u);

    // The same program signed by another key names another signer.
    const auto q = dir_.path() / "app2";
    // q starts as a byte-for-byte copy of p, so the two signatures differ only in the key that
    // made them.
    std::filesystem::copy_file(p, q);
    ASSERT_TRUE(signProgram(q, key("theirs")));
    EXPECT_NE(checkSignature(q, q.string() + ".sig")->certificates, info->certificates);

    // A changed program, a damaged signature file and a missing one all fail.
    std::ofstream(p, std::ios::app) << "x";
    // One byte appended after signing is enough for the check to fail.
    EXPECT_FALSE(checkSignature(p, p.string() + ".sig"));
    // The signature file keeps its expected layout but holds a key and signature that cannot match
    // the program.
    std::ofstream(q.string() + ".sig") << "morvex-code-signature 1\nkey AAAA\nsignature AAAA\n";
    EXPECT_FALSE(checkSignature(q, q.string() + ".sig"));
    // No signature file was ever written for "bare".
    EXPECT_FALSE(checkSignature(program("bare"), (dir_.path() / "bare.sig")));
    // A key file holding "garbage" cannot sign anything.
    EXPECT_FALSE(signProgram(p, program("not-a-key.pem", "garbage")));
}

TEST_F(CallerCheckTest, AProgramTooLargeToCheckIsRefusedUnread) {
    // Any local process can make the helper read its program: one larger than any real program,
    // with a signature file naming the helper's key, is refused before a byte of it is hashed.
    const auto helper = signedProgram("helper", "ours");
    const auto big = program("huge");
    // One byte past kMaxCodeSize; resize_file fills the new length with zero bytes.
    std::filesystem::resize_file(big, kMaxCodeSize + 1);
    // The copied signature names the helper's key, so size alone can be the cause of refusal.
    std::filesystem::copy_file(helper.string() + ".sig", big.string() + ".sig");
    const auto info = checkSignature(big, big.string() + ".sig");
    ASSERT_FALSE(info);
    // Code 6 is the too-large refusal, distinct from codes 5, 7 and 8 used by the other tests.
    EXPECT_EQ(info.error().code, 6);
    log::Capture capture;
    EXPECT_FALSE(checkFor(helper, big).isValid(1234));
    EXPECT_TRUE(capture.containsText("the code is too large to be checked"));
}

TEST_F(CallerCheckTest, SignatureFilesThatAreNoSmallRegularFilesAreRefusedUnread) {
    const auto helper = signedProgram("helper", "ours");
    const std::string sig = helper.string() + ".sig";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Each case puts something other than a small regular file at the signature path: a FIFO (a
    // read would block, as no writer exists), links (followed they would give an endless read or a
    // good signature), a folder, or a good signature made too long.
    const Case cases[] = {
        {"a FIFO nobody writes to", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a link to an endless device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a link to a good signature", [&](const auto& p) { std::filesystem::create_symlink(sig, p); }},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }},
        {"a good signature with more than a few kilobytes after it",
         [&](const auto& p) {
             std::filesystem::copy_file(sig, p);
             // Appending kMaxSignatureSize newlines makes the file longer than the limit by the
             // size of the good signature.
             std::ofstream(p, std::ios::app) << std::string(kMaxSignatureSize, '\n');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program holds the same bytes as the helper, so the linked good signature would pass
        // if links were followed.
        const auto p = program(std::string("copy of the helper, ") + c.name, "code of helper");
        c.make(p.string() + ".sig");
        const auto info = checkSignature(p, p.string() + ".sig");
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().code, 7) << info.error().message;
    }
}

TEST_F(CallerCheckTest, ACheckEndsAtItsDeadline) {
    const auto helper = signedProgram("helper", "ours");
    const auto big = program("big");
    // 8u << 20 is 8 MiB of zero bytes, enough that hashing takes measurable time.
    std::filesystem::resize_file(big, 8u << 20);
    std::filesystem::copy_file(helper.string() + ".sig", big.string() + ".sig");
    // The deadline is taken before the call, so it has passed before any hashing: code 8.
    const auto info = checkSignature(big, big.string() + ".sig", std::chrono::steady_clock::now());
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().code, 8);

    log::Capture capture;
    // A time budget of zero makes every CallerCheck run past its limit.
    CallerCheck check({[&] { return std::optional(codeOf(helper)); }, [&](pid_t) { return std::optional(codeOf(big)); }},
                      std::chrono::milliseconds(0));
    EXPECT_FALSE(check.isValid(1234));
    EXPECT_TRUE(capture.containsText("the check took too long"));
}

TEST_F(CallerCheckTest, AProgramIsHashedOnceUntilItChanges) {
    const auto app = signedProgram("app", "ours");
    const std::string sig = app.string() + ".sig";
    // As the later cases use them: up to 256 kept verdicts, no verdict kept for a program changed
    // within the given time (here 0 ms), and two hashes at once.
    SignatureVerdicts verdicts({256, std::chrono::milliseconds(0), 2});
    // Three checks of the unchanged program share one digest.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(verdicts.check(app, sig));
    EXPECT_EQ(verdicts.digestsComputed(), 1u);

    // A changed program is read again, and its new verdict is the one that counts.
    std::ofstream(app, std::ios::app) << "patch";
    EXPECT_FALSE(verdicts.check(app, sig));
    // The failing verdict is kept too: the count stays at 2.
    EXPECT_FALSE(verdicts.check(app, sig));
    EXPECT_EQ(verdicts.digestsComputed(), 2u);
    // So is one beside another signature.
    const auto other = signedProgram("other", "theirs");
    // Replacing only the signature file (now another key's) also forces a new digest: 3.
    std::filesystem::copy_file(other.string() + ".sig", sig, std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(verdicts.check(app, sig));
    EXPECT_EQ(verdicts.digestsComputed(), 3u);

    // A program changed a moment ago may change again within the same clock tick: its verdict is
    // not kept.
    SignatureVerdicts careful({256, std::chrono::hours(1), 2});
    const auto fresh = signedProgram("fresh", "ours");
    // Every file here was written within the hour, so neither verdict is kept and each check
    // hashes: 2.
    EXPECT_TRUE(careful.check(fresh, fresh.string() + ".sig"));
    EXPECT_TRUE(careful.check(fresh, fresh.string() + ".sig"));
    EXPECT_EQ(careful.digestsComputed(), 2u);

    // The verdicts kept are bounded; the oldest go first.
    SignatureVerdicts small({2, std::chrono::milliseconds(0), 2});
    const auto a = signedProgram("a", "ours"), b = signedProgram("b", "ours"), c = signedProgram("c", "ours");
    // With room for two, a, b and c are each hashed (3); c pushes out a, so the last check of a
    // hashes again: 4.
    for (const auto& p : {a, b, c, a}) small.check(p, p.string() + ".sig");
    EXPECT_EQ(small.digestsComputed(), 4u);
}

TEST_F(CallerCheckTest, NewProgramsAreHashedTwoAtATimeAndAWaitEndsAtTheDeadline) {
    // Eight callers with programs of their own at once, as new files cost a caller nothing.
    const auto helper = signedProgram("helper", "ours");
    std::vector<std::filesystem::path> programs;
    for (int i = 0; i < 8; ++i) {
        programs.push_back(program("unsigned " + std::to_string(i)));
        // 16u << 20 is 16 MiB; each program carries the helper's signature, so each must be hashed
        // in full before it fails.
        std::filesystem::resize_file(programs.back(), 16u << 20);
        std::filesystem::copy_file(helper.string() + ".sig", programs.back().string() + ".sig");
    }
    SignatureVerdicts verdicts;
    std::vector<std::thread> callers;
    for (const auto& p : programs)
        callers.emplace_back([&verdicts, p] { EXPECT_EQ(verdicts.check(p, p.string() + ".sig").error().code, 5); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(verdicts.digestsComputed(), 8u);
    // Eight threads ask at once, yet at most two digests ever run together.
    EXPECT_LE(verdicts.mostDigestsAtOnce(), 2);

    // With no turn to be had, a check waits only until its deadline.
    SignatureVerdicts none({256, std::chrono::seconds(1), 0});
    const auto start = std::chrono::steady_clock::now();
    // A deadline 50 ms ahead ends the wait with the same code 8 as a deadline already past.
    const auto info = none.check(helper, helper.string() + ".sig", start + std::chrono::milliseconds(50));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().code, 8);
}

TEST_F(CallerCheckTest, AcceptsOnlyCallersSignedByTheHelpersOwnKey) {
    const auto helper = signedProgram("helper", "ours");
    struct Case {
        const char* name;
        std::filesystem::path caller;
        bool valid;
        bool reportsError;
    };
    // Only the same key is valid; "another key" carries a sound signature from the wrong signer,
    // so it is refused without the error line, which appears only when a signature itself fails.
    const Case cases[] = {
        {"same key", signedProgram("app", "ours"), true, false},
        {"another key", signedProgram("intruder", "theirs"), false, false},
        {"unsigned", program("unsigned"), false, true},
        {"changed after signing", [&] {
             auto p = signedProgram("patched", "ours");
             std::ofstream(p, std::ios::app) << "patch";
             return p;
         }(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture capture;
        // An empty refusal means accepted, so !refusal must equal valid.
        const auto refusal = checkFor(helper, c.caller).refusal(1234);
        EXPECT_EQ(!refusal, c.valid);
        // The caller is told what would have to change: its program.
        if (refusal) {
            EXPECT_EQ(refusal->kind, wire::kRefusalSignature) << refusal->reason;
        }
        // At the default level the log says what failed, and traces none of the steps.
        EXPECT_EQ(capture.containsText("Code signing check failed with error: "), c.reportsError);
        // Without setTracing no step line is logged.
        EXPECT_FALSE(capture.containsText("@CODESIGN"));
    }
}

TEST_F(CallerCheckTest, AtTheDebugLevelEachStepTracesItselfAndEachOfItsTwoCalls) {
    const auto helper = signedProgram("helper", "ours");
    setTracing(true);
    // The destructor turns tracing off when the scope ends, even when an ASSERT returns early, so
    // later tests run untraced.
    struct Off {
        ~Off() { setTracing(false); }
    } off;
    log::Capture capture;
    ASSERT_TRUE(checkFor(helper, signedProgram("app", "ours")).isValid(1234));
    // One program's information step writes these five lines; it runs twice, for the helper and
    // then for the caller.
    const std::vector<std::string> codeInfo = {
        "@CODESIGN codeSigningCertificates(forStaticCode ", "@CODESIGN secCodeInfo(forStaticCode ",
        "@CODESIGN isValid secStaticCode", "@CODESIGN executeSecFunction", "@CODESIGN executeSecFunction"};
    // Expected order: the self lookup with its two calls, its information, the pid lookup with its
    // two calls, its information: 3 + 5 + 3 + 5 = 16 lines.
    std::vector<std::string> expected = {"@CODESIGN secStaticCodeSelf", "@CODESIGN executeSecFunction",
                                         "@CODESIGN executeSecFunction"};
    expected.insert(expected.end(), codeInfo.begin(), codeInfo.end());
    for (const char* line : {"@CODESIGN secStaticCode forPID", "@CODESIGN executeSecFunction",
                             "@CODESIGN executeSecFunction"})
        expected.emplace_back(line);
    expected.insert(expected.end(), codeInfo.begin(), codeInfo.end());
    EXPECT_EQ(capture.lines(), expected);

    // A call that fails ends its step: the one after it is never made.
    log::Capture failed;
    EXPECT_FALSE(checkFor(helper, program("unsigned")).isValid(1234));
    // Self lookup 2, helper information 2, pid lookup 2, then the unsigned caller's information
    // stops after its first failing call: 1, so 7.
    EXPECT_EQ(failed.count("@CODESIGN executeSecFunction"), 2u + 2u + 2u + 1u);
    EXPECT_TRUE(failed.contains("Code signing check failed with error"));
}

TEST_F(CallerCheckTest, AnUnsignedHelperServesNobody) {
    const auto helper = program("helper");
    const auto caller = signedProgram("app", "ours");
    // An unsigned helper accepts no one, not even a caller signed with the helper's key.
    EXPECT_FALSE(checkFor(helper, caller).isValid(1234));

    // A process that cannot be found is refused with the guest's message.
    log::Capture capture;
    // The caller lookup returns an empty optional, as for a process that cannot be found.
    CallerCheck noGuest({[&] { return std::optional(codeOf(signedProgram("h2", "ours"))); },
                         [](pid_t) { return std::optional<SignedProgram>(); }});
    EXPECT_FALSE(noGuest.isValid(1234));
    EXPECT_TRUE(capture.containsText("SecCode returned empty from SecCodeCopyGuestWithAttributes"));
}

TEST_F(CallerCheckTest, RealProcessesAreReadThroughProc) {
    // This test program is signed by the build; the check of itself against itself holds.
    CallerCheck check;
    EXPECT_TRUE(check.isValid(::getpid()));
    // No process has pid 0, so the lookup finds nothing and the call is refused.
    EXPECT_FALSE(check.isValid(0));
}
