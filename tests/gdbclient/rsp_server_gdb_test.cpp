// The scripted server, checked by a real GDB client: gdb-multiarch connects,
// follows the split target description, reads registers and memory, and must
// acknowledge every frame the server sends.
#include "kelvo_test_support.h"
#include "rsp_fixture.h"

namespace kelvo::test {
namespace {

TEST(RspScriptServerWithGdb, GdbReadsTheScriptedTarget) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    RspScriptServer server(ConnectRules());
    ASSERT_NE(server.port(), 0);
    const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                    "target remote 127.0.0.1:" + std::to_string(server.port()), "-ex", "p/x $pc",
                                    "-ex", "p/x $sp", "-ex", "p/x $r7", "-ex", "x/wx 0x20000000"});
    EXPECT_NE(gdb.out.find("= 0x8000124"), std::string::npos) << gdb.out << gdb.err;
    EXPECT_NE(gdb.out.find("= 0x20001000"), std::string::npos) << gdb.out;
    EXPECT_NE(gdb.out.find("= 0x1007"), std::string::npos) << gdb.out;
    EXPECT_NE(gdb.out.find("0x12345678"), std::string::npos) << gdb.out;
    EXPECT_EQ(server.Acks().find('-'), std::string::npos) << "gdb refused a frame: " << server.Acks();
    EXPECT_TRUE(server.WaitFor("qXfer:features:read:arm-m-profile.xml:", 100));
}

}  // namespace
}  // namespace kelvo::test
