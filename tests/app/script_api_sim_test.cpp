// A project script on kelvo-sim serving demofirm, with the script API installed
// as main() installs it: flash read by Target.ReadU32 equals binutils' image of
// the ELF, RAM written and read back at each width, a register set and read.
#include <gtest/gtest.h>

#include <QTest>

#include "script_api_host.h"
#include "script_host.h"
#include "sim_session.h"

namespace kelvo::test {
namespace {

using ScriptApiOnSim = SimSession;

TEST_F(ScriptApiOnSim, ProjectScriptReadsFlashAndWritesRam) {
    APP_InstallScriptApi();
    const std::string image = Image();
    ASSERT_GE(image.size(), 0x400u);
    const std::string script =
        "U64 Flash(U64 Offset) {\n"
        "  return Target.ReadU32(0x08000000 + Offset);\n"
        "}\n"
        "U64 Ram(void) {\n"
        "  U64 failures;\n"
        "  failures = 0;\n"
        "  if (Target.WriteU32(0x20000400, 0x11223344) != 0) { failures = failures + 1; }\n"
        "  if (Target.WriteU8(0x20000400, 0x1FF) != 0) { failures = failures + 2; }\n"
        "  if (Target.ReadU32(0x20000400) != 0x112233FF) { failures = failures + 4; }\n"
        "  if (Target.ReadU16(0x20000402) != 0x1122) { failures = failures + 8; }\n"
        "  if (Target.WriteU64(0x20000408, 0x0102030405060708) != 0) { failures = failures + 16; }\n"
        "  if (Target.ReadU64(0x20000408) != 0x0102030405060708) { failures = failures + 32; }\n"
        "  if (Target.SetReg(\"R4\", 0xCAFE) != 0) { failures = failures + 64; }\n"
        "  if (Target.GetReg(\"R4\") != 0xCAFE) { failures = failures + 128; }\n"
        "  return failures;\n"
        "}\n";
    ASSERT_EQ(LoadProjectScript(QString::fromStdString(script)), 0) << FormatScriptError().toStdString();
    for (quint64 offset : {0ull, 4ull, 0x1F0ull, 0x3FCull}) {
        int64_t value = -1;
        ASSERT_EQ(CallScriptFunction(QStringLiteral("Flash"), 1000, {offset}, &value), 0)
            << FormatScriptError().toStdString();
        EXPECT_EQ(uint64_t(value), LittleEndian(image, offset, 4)) << "offset " << offset;
    }
    int64_t failures = -1;
    ASSERT_EQ(CallScriptFunction(QStringLiteral("Ram"), 1000, {}, &failures), 0) << FormatScriptError().toStdString();
    EXPECT_EQ(failures, 0);

    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
}

}  // namespace
}  // namespace kelvo::test
