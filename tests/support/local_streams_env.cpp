// Every test starts with the standard streams on the local screen, as the door
// has them before its console device is bound.
#include <gtest/gtest.h>

#include "console/console_device.h"

namespace {
struct LocalStreamsEnvironment : ::testing::Environment {
    void SetUp() override { InstallLocalConsoleStreams(); }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new LocalStreamsEnvironment);
}  // namespace
