// Configuration record and its text.
#include <cstring>
#include <string>

#include "device_config.h"
#include "device_test_util.h"

namespace {

// GoogleTest builds a new fixture for each test, so rec starts empty, but GetInstance returns the
// one controller of the process and its settings carry over. Tests that depend on starting values
// therefore call ResetConfig or Configure first.
class DeviceConfig : public testing::Test {
protected:
    void SetUp() override {
        CDevice::s_debugLogging = true;
        CDeviceEventWorker::SetGuiThread();
        dev = CDevice::GetInstance();
    }
    CDevice* dev = nullptr;
    Recorder rec;
};

// Returns the raw text between the first opening tag and the next closing one, with entities left
// undecoded. For "<Speed>4000</Speed>", a is 0 and b is 11, so the text starts at 7 (the name plus
// two brackets) and is 11 - 0 - 5 - 2 = 4 characters long.
std::string Element(const std::string& text, const std::string& name) {
    const size_t a = text.find("<" + name + ">");
    // A self-closed element gives an empty string and an absent one gives "<missing>", so a test
    // can tell the two apart.
    if (a == std::string::npos) return text.find("<" + name + "/>") != std::string::npos ? "" : "<missing>";
    const size_t b = text.find("</" + name + ">", a);
    return text.substr(a + name.size() + 2, b - a - name.size() - 2);
}

TEST_F(DeviceConfig, DefaultTextLayout) {
    const std::string text = WriteDeviceConfigXml(DefaultDeviceConfig());
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix check.
    EXPECT_EQ(text.rfind("<HolvexSettings>\n\t<HostInterface>\n\t\t<ConnectMode>0x1</ConnectMode>\n", 0), 0u) << text;
    EXPECT_EQ(Element(text, "Speed"), "4000");
    EXPECT_EQ(Element(text, "GdbServerHostName"), "localhost:2331");
    EXPECT_NE(text.find("\t\t<DeviceName/>\n"), std::string::npos);
}

// A non-null text selects SetConfigParamStr, and value is then ignored.
struct RoundTrip {
    const char* name;
    int param;
    int64_t value;
    const char* text;  // text form when not null
    const char* element;
    const char* expected;
    // The slow speed needs this: 500 is written as "Automatic", which reads back as 0, so the
    // number itself is lost.
    int32_t speedAfterReading = -1;  // -1: as before
};

TEST_F(DeviceConfig, ParametersShowInTheTextAndReadBack) {
    const RoundTrip cases[] = {
        {"adaptive", DEV_CONFIG_USE_ADAPTIVE, 1, nullptr, "Speed", "65"},
        {"slow speed", DEV_CONFIG_SPEED, 500, nullptr, "Speed", "Automatic", 0},
        {"minus one", DEV_CONFIG_CORE_INDEX, -1, nullptr, "CoreIndex", "0xFFFFFFFFFFFFFFFF"},
        {"two words", DEV_CONFIG_DEVICE_NAME, 0, "My Device", "DeviceName", "\"My Device\""},
        {"already quoted", DEV_CONFIG_DEVICE_NAME, 0, "\"My Device\"", "DeviceName", "\"My Device\""},
        {"entity", DEV_CONFIG_HOST_NAME, 0, "a<b&c", "HostName", "a&lt;b&amp;c"},
    };
    for (const RoundTrip& c : cases) {
        // Without this, a setting from the previous case would still be in the record.
        dev->ResetConfig();
        const int r = c.text ? dev->SetConfigParamStr(c.param, c.text) : dev->SetConfigParam(c.param, c.value);
        ASSERT_EQ(r, 0) << c.name;
        const std::string text = dev->ConfigText();
        EXPECT_EQ(Element(text, c.element), c.expected) << c.name << "\n" << text;
        // Reading the text back restores the record.
        const DEV_CONFIG before = dev->Config();
        // Back to defaults first, so that the values compared below must have come from the text.
        dev->ResetConfig();
        ASSERT_EQ(dev->Configure(text.c_str()), 0) << c.name;
        const DEV_CONFIG after = dev->Config();
        EXPECT_EQ(after.speed, c.speedAfterReading == -1 ? before.speed : c.speedAfterReading) << c.name;
        EXPECT_EQ(after.useAdaptive, before.useAdaptive) << c.name;
        EXPECT_EQ(after.coreIndex, before.coreIndex) << c.name;
        EXPECT_STREQ(after.hostName, before.hostName) << c.name;
        // Quotes belong to the text form and are gone after reading, while the record set directly
        // may still hold them, as in the "already quoted" case.
        std::string name = before.deviceName;
        std::erase(name, '"');
        EXPECT_EQ(std::string(after.deviceName), name) << c.name;
    }
}

TEST_F(DeviceConfig, ConfigureFindsNestedElementsAndUsesDefaults) {
    // ConnectMode sits three levels below the root and is still found. Of the two HostName
    // elements, the first in the text wins.
    ASSERT_EQ(dev->Configure("<Root><Extra><Deeper><ConnectMode>0x4</ConnectMode></Deeper></Extra>"
                             "<HostName>h1</HostName><X><HostName>h2</HostName></X></Root>"),
              0);
    const DEV_CONFIG c = dev->Config();
    EXPECT_EQ(c.hostIF, 4);
    EXPECT_EQ(c.targetIF, 1);  // missing: SWD
    EXPECT_STREQ(c.hostName, "h1");
    EXPECT_EQ(c.speed, 0);  // automatic
}

TEST_F(DeviceConfig, MalformedTextIsAnErrorAndChangesNothing) {
    dev->ResetConfig();
    // Non-default values, so that a failed Configure that fell back to defaults would show up.
    ASSERT_EQ(dev->SetConfigParam(DEV_CONFIG_HOST_IF, HOST_IF_GDB_SERVER), 0);
    ASSERT_EQ(dev->SetConfigParam(DEV_CONFIG_SPEED, 12000000), 0);
    const std::string before = dev->ConfigText();
    for (const char* bad : {"<HolvexSettings><HostInterface>", "not xml at all <", "", "<a></b>"}) {
        EXPECT_EQ(dev->Configure(bad), -1) << bad;
        EXPECT_EQ(dev->ConfigText(), before) << bad;
        EXPECT_EQ(dev->Config().hostIF, HOST_IF_GDB_SERVER) << bad;
    }
    // As a job it is reported as failed.
    DEVICE_JOB j = Job(HT_CONFIGURE);
    ASSERT_EQ(dev->AllocJobParam(&j, 0, 5), 0);
    // The five characters fill the allocated parameter exactly, with no terminating zero copied.
    std::memcpy(j.pDyn0, "<a><b", 5);
    ASSERT_EQ(dev->ScheduleJob(&j, 3), 0);
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(HT_CONFIGURE) == 1; }));
    EXPECT_EQ(rec.jobs.back().failed, 1u);
}

TEST_F(DeviceConfig, RefusedParametersAndLimits) {
    EXPECT_EQ(dev->SetConfigParamStr(24, "x"), -1);
    EXPECT_EQ(dev->SetConfigParam(18, 1), -1);
    EXPECT_EQ(dev->SetConfigParamStr(DEV_CONFIG_HOST_NAME, nullptr), -1);
    const std::string longName(300, 'h');
    ASSERT_EQ(dev->SetConfigParamStr(DEV_CONFIG_HOST_NAME, longName.c_str()), 0);
    EXPECT_EQ(std::string(dev->Config().hostName), longName.substr(0, 255));
    // Log messages reach the recorder through the event loop, so it has to run before they are
    // looked up.
    PumpFor(50);
    EXPECT_TRUE(rec.Logged("Unknown configuration parameter with ID 24"));
    EXPECT_TRUE(rec.Logged("Unknown configuration parameter with ID 18"));
    EXPECT_TRUE(rec.Logged("Invalid configuration parameter string value"));
}

TEST_F(DeviceConfig, FlashLoaderTexts) {
    struct Case {
        const char* text;
        int result;
        // Commands collected even when parsing fails: a trailing semicolon gives 255 but keeps the
        // one command before it, while "0=A=B" yields none.
        size_t commands;
    } cases[] = {{"", 253, 0},         {"0x08000000=Int", 0, 1}, {"0x08000000=Int;", 255, 1},
                 {"0=A;0x10=B", 0, 2}, {"bank=A", 254, 0},       {"0=A=B", 255, 0}};
    for (const Case& c : cases) {
        std::vector<std::string> cmds;
        EXPECT_EQ(ParseFlashLoaderText(c.text, &cmds), c.result) << c.text;
        EXPECT_EQ(cmds.size(), c.commands) << c.text;
    }
    std::vector<std::string> cmds;
    // The spaces around B must not end up in the loader name of the command.
    ParseFlashLoaderText("0=A;0x10= B ", &cmds);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[1], "DEVICE_SelectLoader BankAddr=0x10 Loader=B");
}

}  // namespace
