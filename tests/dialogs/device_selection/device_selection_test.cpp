// The device selection dialog: the flash-size text of device records, the core
// names, the case-insensitive sort of the filter boxes, the items read from the
// probe library stand-in's database, and the dialog itself (model texts,
// filters, sorting, settings text, accept and reject, Escape in a filter field).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "device_selection.h"
#include "device_selection_dialog.h"
#include "sim_memory_text.h"
#include "util_filter_header.h"

namespace {

// Checks the device selection code from its helpers up to the modal dialog. The helper tests call
// free functions on hand-made input, the database tests read the parts found through an install
// path set in the environment, and the dialog tests feed five fixed records to a dialog that is
// never run modally. The last tests go through the static Run call, where a timer queued
// beforehand operates the dialog from inside its event loop. Environment variables are state
// shared by the whole process, so each database test sets the install path itself and works when
// run alone.
DeviceSelectionItem Item(const char* name, const char* manufacturer, uint32_t core, uint32_t flashTotal,
                         const char* flashText, uint32_t extra = 0) {
    // Value-initialisation zeroes the fields not set below, such as ramAddr. snprintf ends each
    // text with a null and cuts it to the array size, so a long argument cannot overrun a field.
    DeviceSelectionItem item{};
    std::snprintf(item.name, sizeof item.name, "%s", name);
    std::snprintf(item.manufacturer, sizeof item.manufacturer, "%s", manufacturer);
    std::snprintf(item.flashSizeText, sizeof item.flashSizeText, "%s", flashText);
    item.core = core;
    item.flashTotal = flashTotal;
    item.extra = extra;
    return item;
}

// ---- flash size ------------------------------------------------------------------

struct FlashCase {
    const char* what;
    std::vector<std::vector<HOLVEX_FLASH_SECTORS>> banks;  // an empty list: a bank without sectors
    const char* text;
    // Bytes summed over the banks that have a sector list, 0 when there are none.
    uint32_t total;
};

// The probe library lists its test-only part (a name over the lists' length) only
// when asked, before it is loaded.
const bool kHolvexTestParts = setenv("KELVO_HOLVEX_TEST_PARTS", "1", 1) == 0;

TEST(DeviceFlashSize, BanksAndSectors) {
    // A sector entry is count, size, offset. The mixed bank has 4 * 16 KB + 1 * 64 KB + 3 * 128 KB
    // = 64 + 64 + 384 = 512 KB. In "a half", 3 * 0x80000 = 0x180000 bytes, shown as 1.5 MB.
    const FlashCase cases[] = {
        {"no bank", {}, "-", 0},
        {"one bank of mixed sectors", {{{4, 0x4000, 0}, {1, 0x10000, 0x10000}, {3, 0x20000, 0x20000}}}, "512 KB",
         512 * 1024},
        {"two banks", {{{8, 0x20000, 0}}, {{8, 0x20000, 0}}}, "1 MB + 1 MB", 2 * 1024 * 1024},
        {"a half", {{{3, 0x80000, 0}}}, "1.5 MB", 0x180000},
        {"bank without a sector list is skipped", {{}, {{2, 0x400, 0}}}, "2 KB", 2048},
        {"only banks without sectors", {{}, {}}, "-", 0},
        {"odd size in bytes", {{{3, 100, 0}}}, "300 Bytes", 300},
    };
    for (const FlashCase& c : cases) {
        // A copy, because the case is const and each list gets a terminator appended. It lives
        // until the end of the loop body, so the addresses stored in the banks stay valid during
        // the call.
        std::vector<std::vector<HOLVEX_FLASH_SECTORS>> lists = c.banks;
        std::vector<HOLVEX_FLASH_BANK> banks;
        for (auto& list : lists) {
            HOLVEX_FLASH_BANK b{};
            // Every real bank gets a name, also one without sectors. The name is all that tells
            // such a bank, which is skipped, from the all-zero entry that ends the bank list.
            b.name = uint64_t(uintptr_t("bank"));
            if (!list.empty()) {
                // The zero entry ends the sector list. It has to be appended before data() is
                // taken, since push_back may move the elements.
                list.push_back({0, 0, 0});
                b.sectors = uint64_t(uintptr_t(list.data()));
            }
            banks.push_back(b);
        }
        // The all-zero bank ends the list; with no real banks it is the only entry, and the result
        // is "-".
        banks.push_back({});
        HOLVEXARM_DEVICE_INFO info{};
        info.size = sizeof info;
        info.flashBanks = banks.data();
        char text[256];
        // Starts at a value that no case expects, so the "-" cases pass only if the function
        // really writes 0.
        uint32_t total = 12345;
        DeviceInfo_FormatFlashSize(info, text, &total);
        EXPECT_STREQ(text, c.text) << c.what;
        EXPECT_EQ(total, c.total) << c.what;
    }
}

// An entry such as "1023 Bytes" takes 10 characters and " + " another 3, so n banks need 13 * n -
// 3. 19 banks need 244 and 20 need 257, which puts the cut inside the twentieth entry. The total
// does not stop there: it goes on to 32 of the 40 banks, 32 * 1023 = 32736.
TEST(DeviceFlashSize, LongListIsCutAt255Characters) {
    std::vector<HOLVEX_FLASH_SECTORS> sectors = {{1, 1023, 0}, {0, 0, 0}};
    std::vector<HOLVEX_FLASH_BANK> banks(40);
    for (auto& b : banks) {
        b.name = uint64_t(uintptr_t("bank"));
        // All 40 banks may point to the same sector list, as it is only read and the vector is not
        // changed after this.
        b.sectors = uint64_t(uintptr_t(sectors.data()));
    }
    banks.push_back({});
    HOLVEXARM_DEVICE_INFO info{};
    info.flashBanks = banks.data();
    char text[256];
    uint32_t total = 0;
    DeviceInfo_FormatFlashSize(info, text, &total);
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(total, 32u * 1023u) << "at most 32 banks are counted";
}

// ---- names and sorting -----------------------------------------------------------

TEST(DeviceCoreNames, KnownAndUnknown) {
    const struct {
        uint32_t core;
        const char* name;
    } cases[] = {{0x0, "None"},          {0xFFFFFFFF, "Any"},        {0x03000021, "Cortex-M3"},
                 {0x0E0000FF, "Cortex-M4"}, {0x080B00FF, "Cortex-A15"}, {0x13FFFFFF, "RV32"},
                 {0x12FFFFFF, "CIP51"},     {0x1500FFFF, "BT5511"},     {0x0E0000FE, "???"}};
    for (const auto& c : cases) EXPECT_EQ(DeviceCoreName(c.core).toStdString(), c.name) << std::hex << c.core;
}

// "A" is followed by "a" and "st" by "ST", so "a" and "ST" remain. Ignoring case puts "b" before
// "NXP"; a plain character order would put the capitals first.
TEST(DeviceSortStrings, CaseInsensitiveLastSpellingStays) {
    EXPECT_EQ(SortStringsCaseInsensitive({"b", "NXP", "A", "st", "a", "ST", "Unspecified"}),
              QStringList({"a", "b", "NXP", "ST", "Unspecified"}));
    EXPECT_TRUE(SortStringsCaseInsensitive({}).isEmpty());
}

// ---- the database of the probe library stand-in ---------------------------------

TEST(DeviceDatabase, ItemsFromTheProbeLibrary) {
    // Has to be set before the first call that needs the probe library; the last argument 1
    // replaces a value already in the environment.
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    const std::vector<DeviceSelectionItem> items = FillDeviceSelectionItems();
    ASSERT_EQ(items.size(), size_t(DeviceDatabaseCount() - 1)) << "every part but the ARM9 one";
    const DeviceSelectionItem* f401 = nullptr;
    for (const auto& i : items)
        if (std::strcmp(i.name, "STM32F401CB") == 0) f401 = &i;
    // Stops the test here if the part is missing, because the lines below dereference the pointer.
    ASSERT_NE(f401, nullptr);
    EXPECT_STREQ(f401->manufacturer, "ST");
    EXPECT_EQ(f401->core, 0x0E0000FFu);
    EXPECT_STREQ(f401->flashSizeText, "128 KB");
    EXPECT_EQ(f401->flashTotal, 0x20000u);
    EXPECT_EQ(f401->ramAddr, 0x20000000u);
    EXPECT_EQ(f401->extra, 0u);
    for (const auto& i : items)
        if (std::strcmp(i.name, "RV32") == 0) EXPECT_STREQ(i.flashSizeText, "-");
}

// The list the selection dialog offers: only the admitted core families (the
// ARM9 part, family 2, never), names cut to 127 characters, and never more
// entries than the caller made room for, in database order.
TEST(DeviceDatabase, DeviceListFamiliesNamesAndCapacity) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    const int count = DeviceDatabaseCount();
    ASSERT_GE(count, 8);
    // Two entries more than the database holds, so the admitted families limit the result and not
    // the capacity.
    std::vector<DeviceListEntry> entries(size_t(count) + 2);
    const unsigned filled = BuildDeviceList(entries.data(), unsigned(entries.size()));
    ASSERT_EQ(filled, unsigned(count - 1));
    for (unsigned i = 0; i < filled; ++i) {
        // The top byte of the core value is the family: 0x0E0000FF >> 24 is 0x0E.
        EXPECT_NE(entries[i].core >> 24, 2u) << entries[i].name;
        EXPECT_EQ(std::strlen(entries[i].name) < 128, true);
    }
    EXPECT_STREQ(entries[0].name, "STM32F401CB");
    // The part with the overlong name comes last in the database, so it is also the last entry
    // filled.
    const std::string longName = entries[filled - 1].name;
    EXPECT_EQ(longName.size(), 127u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(longName.rfind("LongNamePartXXX", 0), 0u);
    struct CapacityCase {
        unsigned capacity, filled;
        const char* last;
    };
    for (const CapacityCase& c : {CapacityCase{0, 0, nullptr}, CapacityCase{1, 1, "STM32F401CB"},
                                  CapacityCase{3, 3, "Cortex-M4"}}) {
        // One entry more than the capacity passed on serves as a guard. With capacity 0 the vector
        // holds just the guard, and data() still points to real storage.
        std::vector<DeviceListEntry> room(c.capacity + 1);
        std::memset(&room[c.capacity], 0x5A, sizeof(DeviceListEntry));  // past the capacity
        EXPECT_EQ(BuildDeviceList(room.data(), c.capacity), c.filled);
        if (c.last) EXPECT_STREQ(room[c.filled - 1].name, c.last);
        EXPECT_EQ(uint8_t(room[c.capacity].name[0]), 0x5Au) << "nothing is written past the capacity";
    }
    // Begins with two other values, to show that the list is replaced and resized rather than
    // appended to: {9, 9} becomes {6, 1, 3}.
    QList<int> list{9, 9};
    const int32_t values[] = {6, 1, 3};
    IntListFromArray(list, 3, values);
    EXPECT_EQ(list, QList<int>({6, 1, 3}));
}

// Every core the simulator runs that the debugger has a register description
// of has a generic device of its name: the simulator runs that core (not only
// its family's first, as for Cortex-M0+) on the device's memory.
TEST(DeviceDatabase, AGenericDeviceForEverySimulatorCore) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    // No register description or core support: 64-bit A-profile, Cortex-A5,
    // Cortex-M1, Cortex-R52; "RISC-V" is the RV32 and RV64 parts' family.
    const QStringList without = {"None", "RISC-V", "Cortex-A32", "Cortex-A35", "Cortex-A53", "Cortex-A55",
                                 "Cortex-A57", "Cortex-A710", "Cortex-A72", "Cortex-A73", "Cortex-A75",
                                 "Cortex-A76", "Cortex-A76AE", "Cortex-A77", "Cortex-A78", "Cortex-A78C",
                                 "Cortex-X1", "Cortex-X1C", "Cortex-A5", "Cortex-M1", "Cortex-R52"};
    // Counts the cores really checked, so the test cannot pass by skipping nearly everything, for
    // instance when the list of cores comes back empty.
    int generic = 0;
    for (const QString& core : SimCoreNames()) {
        if (without.contains(core)) continue;
        SCOPED_TRACE(core.toStdString());
        // The argument is a device name and the result a core name. For a generic device both are
        // the same text, so a device mapped to another core of its family fails here.
        EXPECT_EQ(DeviceSimCoreName(core), core);
        const QVector<SimMemoryRegion> memory = DeviceSimMemoryRegions(core);
        // The other profiles only need some memory; the fixed addresses below are asked of the
        // Cortex-M cores alone.
        ASSERT_FALSE(memory.isEmpty());
        if (core.startsWith(QLatin1String("Cortex-M"))) {
            // Code at 0, where the core reads its vector table at reset, and data at 0x20000000.
            bool code = false, data = false;
            // Code and data may lie in different regions, so the flags are gathered over the whole
            // list before they are checked.
            for (const SimMemoryRegion& r : memory) {
                code = code || (r.address == 0 && r.size > 0);
                data = data || r.address == 0x20000000u;
            }
            EXPECT_TRUE(code && data) << FormatSimMemoryText(memory).toStdString();
        }
        ++generic;
    }
    EXPECT_GE(generic, 20);
}

// ---- the dialog ------------------------------------------------------------------

class DeviceDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Later tests rely on these positions: row 0 carries the extra value 7, rows 0 and 1 spell
        // ST in two ways, row 2 is found by its name, row 3 has no flash, and row 4 has a core
        // without a known name.
        items_ = {Item("STM32F401CB", "ST", 0x0E0000FF, 0x20000, "128 KB", 7),
                  Item("stm32f407VG", "st", 0x0E0000FF, 0x100000, "1 MB"),
                  Item("MK66FN2M0XXX18", "NXP", 0x0E0000FF, 0x80000, "512 KB"),
                  Item("Cortex-M4", "Unspecified", 0x0E0000FF, 0, "-"),
                  Item("Mystery", "Acme", 0x7F0000FF, 0x4000, "16 KB")};
        // Init comes before SetDevices, and each test starts with a fresh dialog and no selection
        // made by another test.
        dialog_.Init();
        dialog_.SetDevices(items_.data(), uint32_t(items_.size()));
    }
    // Reads through the proxy, so the texts come filtered and in the sorted order on the screen.
    // Tests that need the unsorted rows use Model() instead.
    QStringList Column(int column) const {
        QStringList texts;
        QAbstractItemModel* m = dialog_.Proxy();
        for (int r = 0; r < m->rowCount(); ++r) texts << m->index(r, column).data().toString();
        return texts;
    }
    // A column's editor is either a combo box or a line edit. setEditText puts free text into the
    // combo without choosing an item, so a value that is not in its list, such as "S", can be
    // tried too.
    void SetFilter(int column, const QString& value) {
        QWidget* editor = dialog_.FilterHeader()->Editor(column);
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setEditText(value);
        else
            qobject_cast<QLineEdit*>(editor)->setText(value);
    }
    // Declared before dialog_ and therefore destroyed after it: the dialog is handed a raw pointer
    // to these elements. Do not swap the two members or resize the vector after SetUp.
    std::vector<DeviceSelectionItem> items_;
    CDeviceSelectionDialog dialog_;
};

TEST_F(DeviceDialog, ModelTextsAndFilterBoxes) {
    CDeviceDataModel* m = dialog_.Model();
    EXPECT_EQ(m->objectName(), "DeviceDataModel");
    ASSERT_EQ(m->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c) headers << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Manufacturer", "Device", "Core", "NumCores", "Flash Size"}));
    ASSERT_EQ(m->rowCount(), 5);
    EXPECT_EQ(m->index(4, 2).data().toString(), "???");
    EXPECT_EQ(m->index(0, 3).data().toString(), "1");
    EXPECT_EQ(m->index(1, 0).data().toString(), "st") << "both spellings stay in the table";
    EXPECT_EQ(m->index(2, 4).data(Qt::ToolTipRole).toString(), "512 KB");
    // Exact flags: the cells can be selected but not edited.
    EXPECT_EQ(m->flags(m->index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // The manufacturer box lists one spelling of ST: the one seen last.
    auto* box = qobject_cast<QComboBox*>(dialog_.FilterHeader()->Editor(0));
    ASSERT_NE(box, nullptr);
    QStringList entries;
    for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
    // The empty first entry means no filter. "ST" in row 0 is replaced by "st" from row 1, the
    // later one.
    EXPECT_EQ(entries, QStringList({"", "Acme", "NXP", "st", "Unspecified"}));
    auto* cores = qobject_cast<QComboBox*>(dialog_.FilterHeader()->Editor(2));
    ASSERT_NE(cores, nullptr);
    EXPECT_EQ(cores->count(), 3);  // empty, "???", "Cortex-M4"
}

TEST_F(DeviceDialog, Filters) {
    const struct {
        int column;
        const char* value;
        QStringList devices;
    } cases[] = {
        {1, "stm32*", {"STM32F401CB", "stm32f407VG"}},
        {1, "*cb", {"STM32F401CB"}},
        {1, "f40", {"STM32F401CB", "stm32f407VG"}},
        {0, "ST", {"STM32F401CB", "stm32f407VG"}},  // combo field: equal in any case
        {0, "S", {}},                                // ... not contained
        {2, "???", {"Mystery"}},
        {4, "MB", {"stm32f407VG"}},
        {1, "", {"Cortex-M4", "Mystery", "MK66FN2M0XXX18", "STM32F401CB", "stm32f407VG"}},
    };
    for (const auto& c : cases) {
        // The filters of all columns act together, so a text left from the previous case would
        // hide rows of this one.
        for (int column = 0; column < 5; ++column) SetFilter(column, QString());
        SetFilter(c.column, QString::fromLatin1(c.value));
        // Which rows pass; the order of rows equal under the sort is not fixed.
        QStringList shown = Column(1), expected = c.devices;
        shown.sort();
        expected.sort();
        // Joined into one text so that a failure prints both lists in full.
        EXPECT_EQ(shown.join(','), expected.join(',')) << c.column << " " << c.value;
    }
}

TEST_F(DeviceDialog, SortingByFlashSizeUsesTheTotals) {
    // As text, "1 MB" would come before "128 KB". The order here follows flashTotal: 0, 0x4000,
    // 0x20000, 0x80000, 0x100000.
    dialog_.Table()->sortByColumn(4, Qt::AscendingOrder);
    EXPECT_EQ(Column(4), QStringList({"-", "16 KB", "128 KB", "512 KB", "1 MB"}));
    dialog_.Table()->sortByColumn(4, Qt::DescendingOrder);
    EXPECT_EQ(Column(4), QStringList({"1 MB", "512 KB", "128 KB", "16 KB", "-"}));
    // Equal cells fall back to the previous sort column (flash size, descending).
    dialog_.Table()->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(Column(1), QStringList({"Mystery", "stm32f407VG", "MK66FN2M0XXX18", "STM32F401CB", "Cortex-M4"}));
    // Unspecified comes first under the manufacturer column.
    dialog_.Table()->sortByColumn(0, Qt::AscendingOrder);
    // By the alphabet "Unspecified" would be last of these manufacturers, so the column treats it
    // specially.
    EXPECT_EQ(Column(0).first(), "Unspecified");
}

TEST_F(DeviceDialog, SettingsTextInAndOut) {
    // A value is found only if the opening tag comes before a closing tag and the case of the name
    // matches. In the other three calls the result is an empty text.
    EXPECT_EQ(CDeviceSelectionDialog::GetTagValue("<A>1</A>", "A"), "1");
    EXPECT_EQ(CDeviceSelectionDialog::GetTagValue("</A>1<A>", "A"), "");
    EXPECT_EQ(CDeviceSelectionDialog::GetTagValue("<a>1</a>", "A"), "");
    EXPECT_EQ(CDeviceSelectionDialog::GetTagValue("<A>1", "A"), "");

    // Reading is lenient: blanks and quotes around a value are dropped and 0x1 is taken as 1.
    // Writing is strict, so the text read back below has no blanks and a decimal Endian.
    dialog_.ApplySettingsText("<TargetDevice>\n<CoreIndex> 0 </CoreIndex>\n<Endian>0x1</Endian>\n"
                              "<DeviceName> \"MK66FN2M0XXX18\" </DeviceName>\n</TargetDevice>");
    EXPECT_EQ(dialog_.GetCurrentDevice(), 2);
    EXPECT_EQ(dialog_.EndianBox()->currentIndex(), 1);
    EXPECT_EQ(dialog_.SelectedDeviceLabel()->text(), "MK66FN2M0XXX18");
    EXPECT_EQ(dialog_.GetSettingsText(),
              "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>1</Endian>\n"
              "<DeviceName>\"MK66FN2M0XXX18\"</DeviceName>\n</TargetDevice>");
    // A device that is not in the list selects no row; the boxes still follow.
    dialog_.ApplySettingsText("<Endian>0</Endian><DeviceName>'Nope'</DeviceName>");
    // The earlier selection, row 2, is cleared and not kept. The text also shows that single
    // quotes work and that the outer TargetDevice tag is not needed.
    EXPECT_EQ(dialog_.GetCurrentDevice(), -1);
    EXPECT_EQ(dialog_.EndianBox()->currentIndex(), 0);
}

TEST_F(DeviceDialog, AcceptAndReject) {
    dialog_.SetCurrentDevice(0);
    dialog_.EndianBox()->setCurrentIndex(1);
    // Called directly, without an event loop; the result is collected from the current row and the
    // boxes at this point.
    dialog_.accept();
    DeviceSelectionResult r = dialog_.Result();
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.bigEndian);
    EXPECT_EQ(r.device, 0);
    EXPECT_EQ(r.extra, 7);
    EXPECT_EQ(r.core, 0x0E0000FF);
    EXPECT_EQ(r.coreIndex, 0);
    EXPECT_EQ(r.deviceName, "STM32F401CB");
    // Rejecting after an accept must overwrite the whole result. bigEndian turns false although
    // the box still stands at 1, and the numbers become -1, so no old choice reaches the caller.
    dialog_.reject();
    r = dialog_.Result();
    EXPECT_FALSE(r.accepted);
    EXPECT_FALSE(r.bigEndian);
    EXPECT_EQ(r.device, -1);
    EXPECT_EQ(r.extra, -1);
    EXPECT_EQ(r.core, -1);
    EXPECT_EQ(r.coreIndex, -1);
    EXPECT_TRUE(r.deviceName.isEmpty());
}

// Presses a button of the modal dialog once it runs.
void PressWhenShown(const char* button, std::function<void(CDeviceSelectionDialog*)> before = {}) {
    // The timer fires only once an event loop runs, here the one inside Run. So this function has
    // to be called before Run, and once for each Run, as the shot is single.
    QTimer::singleShot(0, [button, before] {
        auto* d = qobject_cast<CDeviceSelectionDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // Keyboard focus is only given in an active window, and the steps in before may check it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        if (before) before(d);
        // Sends a press without a release, so the dialog has to close on the press itself.
        QTest::mousePress(d->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
    });
}

// With no list and a count of 0, OK still accepts, but there is no device to name: the index is -1
// and the settings text is not written.
TEST(DeviceDialogRun, EmptyListAcceptsWithoutDevice) {
    QString settings;
    PressWhenShown("buttonOk");
    const DeviceSelectionResult r = CDeviceSelectionDialog::Run(nullptr, nullptr, 0, settings, false, QString());
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.device, -1);
    EXPECT_TRUE(settings.isEmpty());
}

TEST(DeviceDialogRun, PreselectionSettingsAndEscapeInAFilterField) {
    const DeviceSelectionItem items[] = {Item("A1", "X", 0x0E0000FF, 0, "-"), Item("B2", "Y", 0x13FFFFFF, 0, "-")};
    QString settings = "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n"
                       "<DeviceName>\"B2\"</DeviceName>\n</TargetDevice>";
    PressWhenShown("buttonOk", [](CDeviceSelectionDialog* d) {
        // The device filter has the focus; Escape moves it to the table and keeps the dialog open.
        QWidget* field = d->FilterHeader()->Editor(1);
        EXPECT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->Table()->hasFocus());
        // The settings text names B2, row 1, while the caller preselects A1, row 0. The settings
        // text wins.
        EXPECT_EQ(d->GetCurrentDevice(), 1);
        // Changed after the settings were applied, so the 1 in the text checked below can only
        // come from the box.
        d->EndianBox()->setCurrentIndex(1);
    });
    DeviceSelectionResult r = CDeviceSelectionDialog::Run(nullptr, items, 2, settings, false, "A1");
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.deviceName, "B2");
    EXPECT_EQ(r.core, 0x13FFFFFF);
    EXPECT_TRUE(r.bigEndian);
    // settings goes in and comes out: an accepted dialog replaces the caller's text, here with
    // Endian changed from 0 to 1.
    EXPECT_EQ(settings, "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>1</Endian>\n"
                        "<DeviceName>\"B2\"</DeviceName>\n</TargetDevice>");

    // Without a settings text: the preselected name and the big-endian flag; Cancel.
    settings.clear();
    PressWhenShown("buttonCancel", [](CDeviceSelectionDialog* d) {
        EXPECT_EQ(d->GetCurrentDevice(), 0);
        EXPECT_EQ(d->EndianBox()->currentIndex(), 1);
    });
    r = CDeviceSelectionDialog::Run(nullptr, items, 2, settings, true, "A1");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.device, -1);
    // Cancel writes nothing back, although a device was preselected and shown.
    EXPECT_TRUE(settings.isEmpty());
}

}  // namespace
