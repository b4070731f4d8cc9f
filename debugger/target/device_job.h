#pragma once
/// The device job record and the job types: every target operation that must
/// not run in the GUI thread travels as a `DEVICE_JOB` through the device
/// controller's priority rings.

#include <cstdint>

/// One job (also an event record when built by the controller itself).
/// All fields zero mean an empty ring slot.
struct DEVICE_JOB {
    uint32_t Type;       ///< HT_ job type; 0 = empty
    uint32_t Prio;       ///< ring the job was queued in (0..2)
    uint64_t Id;         ///< sequence number from the job counter; 0 in event records
    uint32_t Failed;     ///< 0 done, 1 failed, 2 discarded (never reported)
    uint32_t Flags;      ///< bit 0 pending, bit 1 not cancellable, bit 2 also deliver as type 4, bit 3 a halt's resume
    uint64_t Result0, Result1, Result2, Result3;
    uint64_t Arg0, Arg1, Arg2, Arg3, Arg4;  ///< Arg3 is a signed byte: access width
    void* pDyn0;
    void* pDyn1;
    void* pDyn2;
    void* pDyn3;
    uint32_t DynSize0, DynSize1, DynSize2, DynSize3;  ///< size incl. terminating zero; 0 = not owned
};

constexpr uint32_t JOB_FLAG_PENDING = 1u << 0;
constexpr uint32_t JOB_FLAG_NOT_CANCELLABLE = 1u << 1;
constexpr uint32_t JOB_FLAG_DELIVER_AS_RESET_DONE = 1u << 2;
/// A resume decided at one halt (HT_CONTINUE, Arg1 the reset count then): a
/// reset since ended that halt, and the resume is dropped.
constexpr uint32_t JOB_FLAG_HALT_RESUME = 1u << 3;

enum DEVICE_JOB_TYPE : uint32_t {
    HT_CONNECT = 1,
    HT_DISCONNECT = 2,
    HT_RESET = 3,
    HT_AFTER_RESET = 4,  ///< delivery-only copy of a reset event (after-reset operations)
    HT_HALT = 5,
    HT_CONTINUE = 6,
    HT_STEP_INST = 7,
    HT_STEP_INTO = 8,
    HT_STEP_OVER = 9,
    HT_STEP_OUT = 10,
    HT_ANY_STEP = 11,
    HT_RUN_TO = 12,
    HT_EXEC_HOLVEX_CMD = 13,
    HT_EXEC_HOLVEX_SCRIPT_FUNC = 14,
    HT_SET_BP = 15,
    HT_SET_BPS = 16,
    HT_CLEAR_BP = 17,
    HT_CLEAR_BPS = 18,
    HT_CLEAR_ALL_BPS = 19,
    HT_RESET_BPS = 20,
    HT_SET_WPS = 21,
    HT_CLEAR_WPS = 22,
    HT_CLEAR_ALL_WPS = 23,
    HT_SET_TPS = 24,
    HT_CLEAR_TPS = 25,
    HT_CLEAR_ALL_TPS = 26,
    HT_RESET_TPS = 27,
    HT_WRITE_VECTOR_CATCH = 28,
    HT_READ_REGS = 29,
    HT_WRITE_REGS = 30,
    HT_READ_SYS_REG = 31,
    HT_WRITE_SYS_REG = 32,
    HT_BEGIN_DOWNLOAD = 33,
    HT_END_DOWNLOAD = 34,
    HT_READ_MEM = 35,
    HT_WRITE_MEM = 36,
    HT_WRITE_MEM_MULTIPLE = 37,
    HT_READ_BYTE = 38,
    HT_WRITE_BYTE = 39,
    HT_ERASE_CHIP = 40,
    HT_START_SIMPLE_TRACE = 41,
    HT_STOP_SIMPLE_TRACE = 42,
    HT_READ_SIMPLE_TRACE = 43,
    HT_READ_INST_STATS = 44,
    HT_FLUSH_STRACE_BUFFER = 45,
    HT_START_SWO = 46,
    HT_STOP_SWO = 47,
    HT_READ_SWO_PORT_DATA = 48,
    HT_SWO_GET_COMPAT_SPEEDS = 49,
    HT_START_DCX = 50,
    HT_STOP_DCX = 51,
    HT_FLUSH_DCX = 52,
    HT_READ_DCX = 53,
    HT_WRITE_DCX = 54,
    HT_START_HSS = 55,
    HT_STOP_HSS = 56,
    HT_READ_HSS = 57,
    HT_START_POWER_TRACE = 58,
    HT_STOP_POWER_TRACE = 59,
    HT_READ_POWER_TRACE = 60,
    HT_FLUSH_POWER_TRACE = 61,
    HT_CONFIGURE = 62,
    HT_SET_CONFIG_PARAM = 63,
    HT_GET_DEVICE_INFO = 64,
    HT_MEASURE_CORE_SPEED = 65,
    HT_RESET_EXEC_STATE = 66,
    HT_SET_EXEC_STATE = 67,
    HT_ANY = 69,   ///< wildcard in queue searches
    HT_LAST = 70,
};

/// Ring geometry.
constexpr uint32_t kJobRingSlots = 10000;
constexpr int kJobRings = 5;        ///< rings 0..2 hold jobs; all five are cancel-walked
constexpr int kUsedJobRings = 3;
constexpr int kJobsPerBatch = 100;  ///< entries taken per ProcessNextJob call
constexpr uint32_t kDynParamMax = 1000000000u;

/// Type table lookups (data in device_job_types.cpp).
const char* GetJobName(uint32_t type);
uint32_t GetDefaultJobPriority(uint32_t type);
uint32_t GetJobTimeout(uint32_t type);
bool JobNeedsDynParam(uint32_t type);
/// Pending limit of a type: 0 none.
uint32_t GetJobPendingLimit(uint32_t type);
bool IsStepJobType(uint32_t type);
