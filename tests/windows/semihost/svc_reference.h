#pragma once
// The reference run of the A-profile SVC program (fixtures/semihost_svc.c): the
// same file under QEMU's own semihosting on virt, which serves SVC on A-profile
// cores. Its output is the terminal text, its exit code the program's.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {

/// The run, checked: exit code 7, the program's own SVC answered -1 by its
/// handler. Call under ASSERT_NO_FATAL_FAILURE.
inline void RunUnderQemusOwnSemihosting(const std::string& elf, ToolResult* ref) {
    *ref = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_QEMU_ARM, "-M", "virt", "-cpu", "cortex-a15", "-nic", "none",
                    "-display", "none", "-serial", "none", "-monitor", "none", "-chardev", "stdio,id=shc",
                    "-semihosting-config", "enable=on,target=native,chardev=shc", "-kernel", elf});
    ASSERT_EQ(ref->exitCode, 7) << ref->out << ref->err;
    ASSERT_NE(ref->out.find("own call: -1\n"), std::string::npos) << ref->out;
}

}  // namespace kelvo::test
