#include "device_job.h"

#include <array>

namespace {

struct JobTypeRow {
    uint32_t type;
    const char* name;
    uint8_t prio;
    uint32_t timeoutMs;
    uint8_t limit;
    bool needsDyn;
};

// One row per named job type: id, name, default ring, default wait time-out,
// pending limit, whether pDyn0 is required.
constexpr JobTypeRow kRows[] = {
    {1, "HT_CONNECT", 0, 120000, 0, false},
    {2, "HT_DISCONNECT", 0, 5000, 0, false},
    {3, "HT_RESET", 0, 60000, 0, false},
    {5, "HT_HALT", 0, 5000, 0, false},
    {6, "HT_CONTINUE", 0, 5000, 0, false},
    {7, "HT_STEP_INST", 0, 5000, 0, false},
    {8, "HT_STEP_INTO", 0, 5000, 0, false},
    {9, "HT_STEP_OVER", 0, 5000, 0, false},
    {10, "HT_STEP_OUT", 0, 5000, 0, false},
    {12, "HT_RUN_TO", 0, 5000, 0, false},
    {13, "HT_EXEC_HOLVEX_CMD", 0, 60000, 0, true},
    {14, "HT_EXEC_HOLVEX_SCRIPT_FUNC", 0, 60000, 0, true},
    {15, "HT_SET_BP", 0, 5000, 0, false},
    {16, "HT_SET_BPS", 0, 5000, 0, true},
    {17, "HT_CLEAR_BP", 0, 5000, 0, false},
    {18, "HT_CLEAR_BPS", 0, 5000, 0, true},
    {19, "HT_CLEAR_ALL_BPS", 0, 5000, 0, false},
    {20, "HT_RESET_BPS", 0, 5000, 0, false},
    {21, "HT_SET_WPS", 0, 5000, 0, true},
    {22, "HT_CLEAR_WPS", 0, 5000, 0, true},
    {23, "HT_CLEAR_ALL_WPS", 0, 5000, 0, false},
    {24, "HT_SET_TPS", 0, 5000, 0, true},
    {25, "HT_CLEAR_TPS", 0, 5000, 0, true},
    {26, "HT_CLEAR_ALL_TPS", 0, 5000, 0, false},
    {27, "HT_RESET_TPS", 0, 5000, 0, false},
    {28, "HT_WRITE_VECTOR_CATCH", 0, 5000, 0, false},
    {29, "HT_READ_REGS", 1, 10000, 0, true},
    {30, "HT_WRITE_REGS", 0, 10000, 0, true},
    {31, "HT_READ_SYS_REG", 1, 5000, 0, true},
    {32, "HT_WRITE_SYS_REG", 0, 10000, 0, true},
    {33, "HT_BEGIN_DOWNLOAD", 0, 120000, 0, false},
    {34, "HT_END_DOWNLOAD", 0, 120000, 0, false},
    {35, "HT_READ_MEM", 1, 10000, 0, false},
    {36, "HT_WRITE_MEM", 0, 120000, 0, true},
    {37, "HT_WRITE_MEM_MULTIPLE", 0, 120000, 0, true},
    {38, "HT_READ_BYTE", 0, 5000, 0, false},
    {39, "HT_WRITE_BYTE", 0, 5000, 0, false},
    {40, "HT_ERASE_CHIP", 0, 120000, 0, false},
    {41, "HT_START_SIMPLE_TRACE", 0, 5000, 0, false},
    {42, "HT_STOP_SIMPLE_TRACE", 0, 5000, 0, false},
    {43, "HT_READ_SIMPLE_TRACE", 1, 5000, 1, true},
    {44, "HT_READ_INST_STATS", 1, 5000, 5, true},
    {45, "HT_FLUSH_STRACE_BUFFER", 0, 5000, 0, false},
    {46, "HT_START_SWO", 0, 10000, 0, false},
    {47, "HT_STOP_SWO", 0, 10000, 0, false},
    {48, "HT_READ_SWO_PORT_DATA", 1, 5000, 5, true},
    {49, "HT_SWO_GET_COMPAT_SPEEDS", 0, 5000, 0, true},
    {50, "HT_START_DCX", 0, 10000, 0, false},
    {51, "HT_STOP_DCX", 0, 10000, 0, false},
    {52, "HT_FLUSH_DCX", 1, 10000, 0, false},
    {53, "HT_READ_DCX", 1, 5000, 5, true},
    {54, "HT_WRITE_DCX", 1, 5000, 0, false},
    {55, "HT_START_HSS", 0, 10000, 0, false},
    {56, "HT_STOP_HSS", 0, 10000, 0, false},
    {57, "HT_READ_HSS", 1, 5000, 5, true},
    {58, "HT_START_POWER_TRACE", 0, 10000, 0, false},
    {59, "HT_STOP_POWER_TRACE", 0, 10000, 0, false},
    {60, "HT_READ_POWER_TRACE", 1, 5000, 5, false},
    {61, "HT_FLUSH_POWER_TRACE", 0, 5000, 0, false},
    {62, "HT_CONFIGURE", 0, 60000, 0, true},
    {63, "HT_SET_CONFIG_PARAM", 0, 5000, 0, false},
    {64, "HT_GET_DEVICE_INFO", 1, 5000, 0, true},
    {65, "HT_MEASURE_CORE_SPEED", 2, 5000, 0, false},
    {66, "HT_RESET_EXEC_STATE", 0, 5000, 0, false},
    {67, "HT_SET_EXEC_STATE", 0, 5000, 0, false},
};

const JobTypeRow* Row(uint32_t type) {
    static const auto index = [] {
        std::array<const JobTypeRow*, HT_LAST> byType{};
        for (const JobTypeRow& r : kRows) byType[r.type] = &r;
        return byType;
    }();
    return type < HT_LAST ? index[type] : nullptr;
}

}  // namespace

const char* GetJobName(uint32_t type) {
    if (type == HT_LAST) return "Last";
    const JobTypeRow* r = Row(type);
    return r ? r->name : "Unknown";
}

uint32_t GetDefaultJobPriority(uint32_t type) {
    if (type == 0 || type == HT_LAST) return 2;
    const JobTypeRow* r = Row(type);
    return r ? r->prio : 1;
}

uint32_t GetJobTimeout(uint32_t type) {
    const JobTypeRow* r = Row(type);
    return r ? r->timeoutMs : 5000;
}

bool JobNeedsDynParam(uint32_t type) {
    const JobTypeRow* r = Row(type);
    return r && r->needsDyn;
}

uint32_t GetJobPendingLimit(uint32_t type) {
    const JobTypeRow* r = Row(type);
    return r ? r->limit : 0;
}

bool IsStepJobType(uint32_t type) { return type >= HT_STEP_INST && type <= HT_STEP_OUT; }
