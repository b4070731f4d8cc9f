// The settings store: key paths, child keys, the changes written to the persistent
// file, and a load/save round trip that Python's configparser reads back.
#include <gtest/gtest.h>

#include "kelvo_test_support.h"
#include "settings_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

using kelvo::test::RunTool;
using kelvo::test::TempDir;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test runs in its own process: the store opens under this folder.
        const QString folder = QString::fromStdString(Folder().path().string());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        CSettingsGroup::ClearMap();
    }
    // As long as the store (which is opened once, and writes its last changes at the
    // exit): a folder of one case would be made again by the next case's writes, or
    // the exit's, once the case had removed it.
    static const TempDir& Folder() {
        static const TempDir dir;
        return dir;
    }
    QByteArray StoreBytes() const {
        QFile f(CSettingsGroup::StoreFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST_F(Settings, KeyPaths) {
    struct Case {
        QStringList groups;
        const char* key;
        const char* path;
    } cases[] = {
        {{"AppData", "Preferences", "Colors"}, "COLOR_PC_ACTIVE", "AppData/Preferences/Colors/COLOR_PC_ACTIVE"},
        {{}, "Width", "Width"},
        {{"AppData", ""}, "Width", "AppData/Width"},
        {{"AppData"}, "/Width", "AppData/Width"},
        {{"AppData", "MessageTimeouts"}, "/17", "AppData/MessageTimeouts/17"},
    };
    for (const Case& c : cases) EXPECT_EQ(CSettingsGroup(c.groups).GetKeyPath(QLatin1String(c.key)), QLatin1String(c.path));
}

TEST_F(Settings, ChildKeysAddressTheirKeysAgain) {
    CSettingsGroup group({"AppData", "MessageTimeouts"});
    group.SetValue("17", 1);
    group.SetValue("42", 2);
    group.SetValue("Sub/7", 3);
    CSettingsGroup({"Other", "AppData", "MessageTimeouts"}).SetValue("9", 4);  // prefix in the middle
    CSettingsGroup({"AppData"}).SetValue("Width", 5);
    EXPECT_EQ(group.ChildKeys(), (QStringList{"/17", "/42", "/7", "/9"}));  // map order of the full paths
    EXPECT_EQ(group.Value("/42").toInt(), 2);
    for (const QString& key : group.ChildKeys()) group.Remove(key);
    EXPECT_EQ(group.ChildKeys(), (QStringList{"/7", "/9"}));  // deeper keys go by their own paths only
    EXPECT_EQ(group.Value("17", "gone").toString(), QStringLiteral("gone"));
    EXPECT_FALSE(group.Contains("17"));
    EXPECT_EQ(CSettingsGroup({"AppData"}).Value("Width").toInt(), 5);
}

// The changes of one event are one write of the file, made once the event has
// been handled (the disk's bytes are read: a QSettings reader in this process
// would share the store's cache).
TEST_F(Settings, ChangesReachTheFileOnceTheirEventIsHandled) {
    CSettingsGroup group({"AppData", "Main"});
    group.SetValue("Geometry", QStringLiteral("10,20"));
    group.SetValue("Recent", QStringList{"a.hdebug", "b.hdebug"});
    EXPECT_FALSE(StoreBytes().contains("Geometry")) << StoreBytes().constData();
    QCoreApplication::sendPostedEvents();
    const QByteArray written = StoreBytes();
    EXPECT_TRUE(written.contains("Geometry=\"10,20\"")) << written.constData();
    EXPECT_TRUE(written.contains("Recent=a.hdebug, b.hdebug")) << written.constData();
    group.Remove("Geometry");
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(StoreBytes().contains("Geometry")) << StoreBytes().constData();
    EXPECT_TRUE(StoreBytes().contains("Recent=")) << StoreBytes().constData();
}

TEST_F(Settings, RoundTripIsByteIdenticalAndPlainIni) {
    CSettingsGroup prefs({"AppData", "Preferences", "Colors"});
    prefs.SetValue("COLOR_PC_ACTIVE", QStringLiteral("#77ff6d"));
    prefs.SetValue("COLOR_SYNTAX_TEXT", QStringLiteral("#000000"));
    CSettingsGroup({"AppData", "MessageTimeouts"}).SetValue("abc", QVariant::fromValue<qulonglong>(0x1FFFFFFFFull));
    CSettingsGroup({"AppData", "Dialog"}).SetValue("Flag", true);
    CSettingsGroup::SaveAll();
    const QByteArray first = StoreBytes();
    ASSERT_FALSE(first.isEmpty());

    CSettingsGroup::ClearMap();
    CSettingsGroup::LoadAll();
    EXPECT_EQ(prefs.Value("COLOR_PC_ACTIVE").toString(), QStringLiteral("#77ff6d"));
    EXPECT_EQ(CSettingsGroup({"AppData", "MessageTimeouts"}).Value("abc").toULongLong(), 0x1FFFFFFFFull);
    CSettingsGroup::SaveAll();
    EXPECT_EQ(StoreBytes(), first);

    const auto r = RunTool({"python3", "-c",
                            "import configparser,sys\n"
                            "c=configparser.RawConfigParser(); c.optionxform=str\n"
                            "c.read(sys.argv[1])\n"
                            "for s in c.sections():\n"
                            "  for k,v in c.items(s): print(s+'|'+k+'|'+v)\n",
                            CSettingsGroup::StoreFileName().toStdString()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("AppData|Preferences\\Colors\\COLOR_PC_ACTIVE|#77ff6d"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("AppData|MessageTimeouts\\abc|8589934591"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("AppData|Dialog\\Flag|true"), std::string::npos) << r.out;

    // An empty map leaves an empty store.
    CSettingsGroup::ClearMap();
    CSettingsGroup::SaveAll();
    QSettings reader(CSettingsGroup::StoreFileName(), QSettings::IniFormat);
    EXPECT_TRUE(reader.allKeys().isEmpty());
}
