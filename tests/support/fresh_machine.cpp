// Every test starts on a fresh machine: nothing that an earlier test of the
// same run left on the pages, in the key matrix, the handlers or the setup
// reaches it.
#include <gtest/gtest.h>

#include "host/machine.h"

namespace {

class FreshMachine : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { kvr::host::new_machine(); }
};

// Registered before main runs; gtest owns (and deletes) it.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshMachine);
    return true;
}();

}  // namespace
