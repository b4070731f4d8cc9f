#pragma once
/// Sizes and signedness of C base types for the target. The loaded core-support
/// plug-in knows them for its architecture; without it, or for a code it does not
/// know, the built-in table of UtilGetBaseTypeInfo applies.
///
/// Header-only so that the value conversions of the utilities can ask it without
/// linking the device layer: the plug-in host publishes its operation through
/// g_CoreBaseTypeApi when a plug-in is loaded and clears it when it is unloaded.

#include <atomic>
#include <cstdint>

/// What a base type is on the target.
struct BASE_TYPE_INFO {
    int32_t isSigned;  ///< non-zero for a signed type
    int32_t size;      ///< size in bytes
    int32_t width;     ///< second width, 4 or 8
};

/// Built-in sizes: 1 char (1, signed), 2 unsigned char (1), 3 short (2, signed),
/// 4 unsigned short (2), 7 long (4, signed), 8 unsigned long (4), 9 long long (8,
/// signed), 10 unsigned long long (8), 11 float (4), 12 double (8), 13 long double
/// (8), 17 (4, signed), 18 (8, signed), 19 (4), 20 (8), 21 signed char (1, signed on
/// every target, unlike plain char). Every other code (0, 5 int,
/// 6 unsigned int, 14 bool, 15, 16 among them) returns -1 and fills nothing.
inline int UtilGetBaseTypeInfo(int code, BASE_TYPE_INFO* info) {
    struct Row {
        int8_t isSigned, size;
    };
    static constexpr Row kRows[22] = {{0, 0}, {1, 1}, {0, 1}, {1, 2}, {0, 2}, {0, 0}, {0, 0}, {1, 4}, {0, 4}, {1, 8}, {0, 8},
                                      {1, 4}, {1, 8}, {1, 8}, {0, 0}, {0, 0}, {0, 0}, {1, 4}, {1, 8}, {0, 4}, {0, 8}, {1, 1}};
    if (code < 0 || code > 21 || kRows[code].size == 0 || !info) return -1;
    info->isSigned = kRows[code].isSigned;
    info->size = kRows[code].size;
    info->width = kRows[code].size > 4 ? 8 : 4;
    return 0;
}

/// The base-type operation of a core-support plug-in: 0 or more when it filled
/// the info for the target architecture, negative when it does not know the code.
using CORE_BASE_TYPE_OP = int (*)(void* context, int code, BASE_TYPE_INFO* info);

/// The operations of the loaded core-support plug-in that the utilities use; an
/// operation the plug-in does not provide is null.
struct CoreBaseTypeApi {
    CORE_BASE_TYPE_OP GetBaseTypeInfo;
};

/// The loaded plug-in's operations; null while no plug-in is loaded.
inline std::atomic<const CoreBaseTypeApi*> g_CoreBaseTypeApi{nullptr};

/// The plug-in's answer, else the built-in table.
inline int CORE_GetBaseTypeInfo(void* context, int code, BASE_TYPE_INFO* info) {
    const CoreBaseTypeApi* api = g_CoreBaseTypeApi.load();
    if (api && api->GetBaseTypeInfo && api->GetBaseTypeInfo(context, code, info) >= 0) return 0;
    return UtilGetBaseTypeInfo(code, info);
}
