#pragma once
// Every case makes what it needs (a keyring, an X server, a bus: support/RunsHere.h), so a case that
// skips is a fault: the skip becomes the case's failure, naming what it skipped for. The one thing a
// test cannot make is root: in a run that is not root's, a case may skip for want of it (its reason
// names root), and CTest counts it as skipped; ./dev test, run as root, fails on any skipped test.
namespace morvex::test {

// Watches the cases from now on (the test main calls it before running them).
void failSkippedCases();

}  // namespace morvex::test
