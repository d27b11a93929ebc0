// Tests against real peer programs (nginx, openssl, tinyproxy, danted, the
// stand-in servers, ...). A developer without the program installed gets a
// skip that says what is missing; in CI (CI=true) the same test fails, so a
// peer left out of the machine can never pass unnoticed.
//
// Under CTest a peer test must also carry the label peer:<program> (given in
// rellix_test's LABELS); RequirePeer fails a test that lacks it.
#pragma once

#include <string>

namespace rellix::test {

// The full path of `program` when it can be run: found in PATH or in the
// system folders daemons are installed to (/usr/sbin, /sbin, which a user's
// PATH may leave out); an absolute path is checked as it is. Empty if none.
std::string findProgram(const std::string& program);

// True when the peer is there. Otherwise it records a skip (or, with
// CI=true, a fatal failure) naming the program, and returns false: the
// caller returns at once. In SetUp, the test body then does not run.
// `program` is also the label's name; two peers are run by another program:
// "standins" (Debian's /usr/bin/python3 with tools/standins), "dante"
// (danted), "xvfb" (Xvfb) and "gstreamer" (gst-launch-1.0).
[[nodiscard]] bool RequirePeer(const std::string& program);

// For what a test sets up beside its peers (network namespaces, root): true
// when `ready`; otherwise a skip saying `missing`, or with CI=true a fatal
// failure, as for a missing peer.
[[nodiscard]] bool RequireEnvironment(bool ready, const std::string& missing);

}  // namespace rellix::test

// Returns from the calling function (test body or SetUp) unless `ready`.
#define RELLIX_REQUIRE_ENVIRONMENT(ready, missing) \
  do {                                              \
    if (!::rellix::test::RequireEnvironment(ready, missing)) return; \
  } while (0)

// Returns from the calling function (test body or SetUp) unless the peer is there.
#define RELLIX_REQUIRE_PEER(program) \
  do {                               \
    if (!::rellix::test::RequirePeer(program)) return; \
  } while (0)
