// Linked into every test program: the daemon helpers ask the running test whether it failed, so
// that a failure keeps what the test's daemons logged.

#include "platform/process/DaemonTrail.h"

#include <gtest/gtest.h>

namespace {

const bool installed = [] {
    platform::DaemonTrail::setProbe({[] { return ::testing::Test::HasFailure(); },
                                     [] {
                                         const ::testing::TestInfo* t =
                                             ::testing::UnitTest::GetInstance()->current_test_info();
                                         return t ? std::string(t->test_suite_name()) + "." + t->name() : std::string();
                                     }});
    return true;
}();

} // namespace
