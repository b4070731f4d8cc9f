// A stand-in core-support plug-in for the tests of the plug-in host: the
// product's ARM plug-in with one behaviour changed, the one its build names
// (CORESUPPORT_VARIANT_<NAME>, see kelvo_coresupport_variant in tests/CMakeLists.txt).
// The product's source is included whole, so the stand-in reaches its
// file-local functions, and its entry point is renamed, so this file exports
// its own: the product's table, then the variant's change to it.
#define CORE_PLUGIN_GetAPI CoreSupportProductGetAPI
#ifdef CORESUPPORT_VARIANT_NO_NAME
// A plug-in that lacks an export: its name function is not exported under its name.
#define CORE_PLUGIN_GetName CoreSupportProductGetName
#endif
#include "coresupport.cpp"
#undef CORE_PLUGIN_GetAPI

namespace {

#ifdef CORESUPPORT_VARIANT_NOTICES
// Every session notice reported through the output operation as
// "notice <name> <argument>", for the host's tests.
void ReportNotice(const char* name, int scriptHandlesEvent) {
    char text[64];
    std::snprintf(text, sizeof text, "notice %s %d", name, scriptHandlesEvent);
    if (auto out = Op<OutputFn>(kOutput)) out(text, 2);
}
void NoticeConnect(int f) { ReportNotice("AfterTargetConnect", f); }
void NoticeDisconnect(int f) { ReportNotice("BeforeTargetDisconnect", f); }
void NoticeReset(int f) { ReportNotice("AfterTargetReset", f); }
void NoticeHalt(int f) { ReportNotice("AfterTargetHalt", f); }
void NoticeResume(int f) { ReportNotice("BeforeTargetResume", f); }
void NoticeDownload(int f) { ReportNotice("AfterTargetDownload", f); }
int NoticeGetRegIndex(uint32_t coreReg) {
    if (coreReg == 0) ReportNotice("GetRegIndex", 0);  // each rebuild of the host's map starts here
    return GetRegIndex(coreReg);
}
#endif

#ifdef CORESUPPORT_VARIANT_HANDLER_BODIES
// One handler body after a reset and after a download, for the host's tests of
// generated project files.
int GetEventHandlerBody(int eventId, const char*, char* body, int bodySize) {
    if (eventId != 4 && eventId != 11) return 1;
    std::snprintf(body, size_t(bodySize), "  Util.Log (\"set up by the plug-in\");");
    return 0;
}
#endif

#ifdef CORESUPPORT_VARIANT_BAD_STATIC_INFO
// Instructions at least two bytes and at most one long.
int BadStaticInfo(CORE_STATIC_INFO* info, uint32_t size) {
    const int result = GetStaticInfo(info, size);
    if (result == 0) {
        info->minInstLen = 2;
        info->maxInstLen = 1;
    }
    return result;
}
#endif

#ifdef CORESUPPORT_VARIANT_EXCEPTION
// Always the same exception, whatever the target does.
int FixedExceptionInfo(TargetExceptionRecord* record, uint32_t size) {
    if (!record || size < sizeof *record) return -1;
    record->present = 1;
    std::snprintf(record->title, sizeof record->title, "BusFault");
    std::snprintf(record->text, sizeof record->text, "Precise data bus error at 0x60000000.");
    std::snprintf(record->registers, sizeof record->registers, "SCB.CFSR,SCB.BFAR");
    return 0;
}
#endif

#ifdef CORESUPPORT_VARIANT_ENUMS
// Two extensions, which the debugger also learns as enumeration names.
int TwoInstSetExtensions(int index, CORE_INST_SET_EXTENSION* entry) {
    static const CORE_INST_SET_EXTENSION kEntries[] = {{0, 1, "CORE_EXT_TEST_DSP", "0x10"},
                                                       {0, 1, "CORE_EXT_TEST_FPU", "0x20"}};
    if (index == -1) return 2;
    if (index < 0 || index >= 2 || !entry) return -1;
    *entry = kEntries[index];
    return 0;
}
#endif

}  // namespace

EXPORT int CORE_PLUGIN_GetAPI(CorePluginApi* table, uint32_t size, uint32_t coreId) {
    const int result = CoreSupportProductGetAPI(table, size, coreId);
    if (result != 0) return result;
#if defined(CORESUPPORT_VARIANT_NOTICES)
    table->AfterTargetConnect = &NoticeConnect;
    table->BeforeTargetDisconnect = &NoticeDisconnect;
    table->AfterTargetReset = &NoticeReset;
    table->AfterTargetHalt = &NoticeHalt;
    table->BeforeTargetResume = &NoticeResume;
    table->AfterTargetDownload = &NoticeDownload;
    table->GetRegIndex = &NoticeGetRegIndex;
#elif defined(CORESUPPORT_VARIANT_HANDLER_BODIES)
    table->GetEventHandlerBody = &GetEventHandlerBody;
#elif defined(CORESUPPORT_VARIANT_INIT_FAILS)
    table->Init = [](const CORE_INIT_RECORD*) { return 5; };
#elif defined(CORESUPPORT_VARIANT_BAD_STATIC_INFO)
    table->GetStaticInfo = &BadStaticInfo;
#elif defined(CORESUPPORT_VARIANT_EXCEPTION)
    if (table->GetExceptionInfo) table->GetExceptionInfo = &FixedExceptionInfo;
#elif defined(CORESUPPORT_VARIANT_ENUMS)
    table->GetInstSetExtension = &TwoInstSetExtensions;
#elif defined(CORESUPPORT_VARIANT_NO_DISASM)
    table->Disassemble = nullptr;
#elif defined(CORESUPPORT_VARIANT_NO_UNWIND)
    table->UnwindFrame = nullptr;
    table->GetFrameName = nullptr;
#elif !defined(CORESUPPORT_VARIANT_NO_NAME)
#error "no CORESUPPORT_VARIANT_<NAME> given"
#endif
    return 0;
}
