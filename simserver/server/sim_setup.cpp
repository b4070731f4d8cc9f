/*
 * Turns the parsed command line into a simulator that is ready to run, in two calls whose order
 * matters: the first settles the chip, the feature lists and the simulator type, and the second
 * builds the instance from them. The feature lists travel between the two in g_ServerSettings,
 * which also records the run switches for other code. The first reported error ends the set-up.
 * Within the second call, memory is declared before contents are written, and the vector table
 * comes last because its search walks the finished segment list. The property listing stands apart
 * and needs only an instance.
 */
#include "sim_setup.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "chip_db.h"
#include "console.h"
#include "core_select.h"
#include "elf_reader.h"
#include "mem_range.h"
#include "server_settings.h"
#include "sim_facade.h"

// Assigned straight from SIM_Create, before steps that can still fail, so a non-null value does
// not mean that the set-up succeeded.
SimInstance* g_SimInstance = nullptr;

namespace {

constexpr int kSimsetupGoOn = 0;
constexpr int kSimsetupError = 2;
constexpr const char* kUnknownFeature = "Unknown CPU feature '%s'\n";

// ELF segment flags (p_flags) carry X in bit 0 and W in bit 1, as the map does.
uint8_t MapFlags(uint32_t elfFlags) { return static_cast<uint8_t>(elfFlags & 3u); }

// Works in three passes: the enabled features, the disabled ones from the settings, then the
// separate switch-off options. It stops at the first name the simulator refuses, and the
// properties set up to that point stay set.
int ApplyFeatures(SimInstance* instance, const SetupOptions& options, const ChipSelection& selection) {
    ServerSettings& settings = g_ServerSettings;
    for (size_t i = 0; i < settings.features.size(); ++i) {
        // Entry 0 is the architecture word that chose the simulator type; it is set as a property
        // only when the selection says it is one too. With features {A, B} and wordIsProperty
        // false, only B is set.
        if (i == 0 && !selection.wordIsProperty) continue;
        if (SIM_SetArchProperty(instance, settings.features[i].c_str(), 1) != 0) {
            CONSOLE_Error(kUnknownFeature, settings.features[i].c_str());
            return kSimsetupError;
        }
    }
    // Switch-offs come after every switch-on, so a disabled property stays
    // off even when an enabled one implies it.
    for (const std::string& name : settings.disabledFeatures) {
        if (SIM_SetArchProperty(instance, name.c_str(), 0) != 0) {
            CONSOLE_Error(kUnknownFeature, name.c_str());
            return kSimsetupError;
        }
    }
    for (const char* name : options.disable) {
        if (SIM_SetArchProperty(instance, name, 0) != 0) {
            CONSOLE_Error(kUnknownFeature, name);
            return kSimsetupError;
        }
        // Recorded only now, after the loop over disabledFeatures has ended: appending inside that
        // loop would invalidate its iterators, and appending before it would apply the name twice.
        settings.disabledFeatures.emplace_back(name);
    }
    return kSimsetupGoOn;
}

// Code regions have 32-bit bounds: code reaching above 4 GiB is refused here with a
// message, never truncated to a lower address.
bool AddCode(SimInstance* instance, uint64_t start, uint64_t size) {
    // The simulator decides whether the range fits; a non-zero result becomes the message and a
    // false that callers turn into a set-up error.
    if (SIM_AddCodeRegion(instance, start, size) == 0) return true;
    CONSOLE_Error("Can't run code @ addr %llX, size %llx: code must lie below 4 GiB.\n",
                  static_cast<unsigned long long>(start), static_cast<unsigned long long>(size));
    return false;
}

// An explicit address wins over the chip's mode, and a bad one is an error rather than a reason to
// fall back. All memory must be declared before this runs, since both the check and the search for
// the lowest code look at the segments present.
int SetVectorTable(SimInstance* instance, const SetupOptions& options, const ChipSelection& selection) {
    if (options.vector) {
        uint64_t address = 0;
        // These two messages go straight to stdout, unprefixed and unlogged.
        if (!ParseHexNumber(options.vector, address)) {
            std::printf("Failed to parse vector table address '%s'.\n", options.vector);
            return kSimsetupError;
        }
        // Segments are numbered from 0 without gaps as far as this walk is concerned: the first
        // null ends it.
        for (int i = 0;; ++i) {
            const SimSegmentInfo* segment = SIM_GetMemorySegment(instance, i);
            if (!segment) break;
            // The table's first word must fit between the address and the segment's end. For a
            // segment from 0x1000 to 0x2000, 0x1FFC leaves 4 bytes and passes, while 0x1FFD leaves
            // 3 and fails. Comparing with the end first keeps the unsigned subtraction from
            // wrapping.
            if (segment->start <= address && address <= segment->end && segment->end - address >= 4) {
                SIM_Configure(instance, RUNOPT_VECTOR_TABLE, address);
                return kSimsetupGoOn;
            }
        }
        std::printf("Vector table address 0x%08llx does not point to any memory segment.\n",
                    static_cast<unsigned long long>(address));
        return kSimsetupError;
    }
    // A run set up from features alone has no chip entry to ask, so the lowest executable segment
    // is used.
    const uint32_t mode = selection.chip ? selection.chip->vectorMode : kVectorAtLowestCode;
    if (mode & kVectorAtAddress) {
        SIM_Configure(instance, RUNOPT_VECTOR_TABLE, selection.chip->vectorAddress);
    } else if (mode & kVectorAtLowestCode) {
        // A separate flag is needed because 0 is a valid lowest address and cannot stand for "none
        // yet".
        bool found = false;
        uint64_t lowest = 0;
        for (int i = 0;; ++i) {
            const SimSegmentInfo* segment = SIM_GetMemorySegment(instance, i);
            if (!segment) break;
            // Bit 0 is the execute flag, so data segments below the code do not attract the vector
            // table.
            if (!(segment->flags & 1u)) continue;
            if (!found || segment->start < lowest) lowest = segment->start;
            found = true;
        }
        // Without an executable segment the option is left unset, and the set-up still goes on.
        if (found) SIM_Configure(instance, RUNOPT_VECTOR_TABLE, lowest);
    }
    return kSimsetupGoOn;
}

}  // namespace

// Fills the feature lists in a fixed order, the chip's own features first and the command line's
// after them, because entry 0 is then read as the architecture. A chip that lists features
// therefore names the architecture itself, and command-line features only add to it.
int SelectChipAndArchitecture(const SetupOptions& options, ChipSelection& selection) {
    ServerSettings& settings = g_ServerSettings;
    const char* chipName = options.chip;
    // The fallback chip applies only when both are missing. Features without a chip leave
    // selection.chip null, so no chip memory is declared later and the chip name is recorded as
    // "-".
    if (!chipName && options.enable.empty()) {
        CONSOLE_Warning("Neither chip name nor features specified. Using generic Cortex-M7 chip 'default'.");
        chipName = "default";
    }
    selection.chip = nullptr;
    if (chipName) {
        selection.chip = FindChip(chipName);
        if (!selection.chip) {
            CONSOLE_Error("Chip '%s' not found in database.\n", chipName);
            return kSimsetupError;
        }
        for (size_t i = 0; i < selection.chip->featureCount; ++i) settings.features.emplace_back(selection.chip->features[i]);
    }
    settings.chipName = chipName ? chipName : "-";
    for (const char* value : options.enable) {
        // A "!name" value goes to the switch-off list without its mark, so it can never become
        // entry 0 and be taken for the architecture.
        if (value[0] == '!') {
            settings.disabledFeatures.emplace_back(value + 1);
        } else {
            settings.features.emplace_back(value);
        }
    }
    // Reached with an empty list when, for example, no chip was given and all the enable values
    // began with "!".
    if (settings.features.empty()) {
        CONSOLE_Error("No architecture specified. Make sure the architecture is specified as the first feature.\n");
        return kSimsetupError;
    }
    if (!SelectArchitecture(settings.features[0], selection.simulatorType, selection.wordIsProperty)) {
        CONSOLE_Error("Unknown architecture '%s'. Make sure the architecture is specified as the first feature.\n",
                      settings.features[0].c_str());
        return kSimsetupError;
    }
    return kSimsetupGoOn;
}

// Needs the selection and the settings that SelectChipAndArchitecture left behind. The numbered
// steps depend on one another: byte order comes from the image if there is one, properties need
// the instance, contents need declared memory, and the vector table needs all segments.
int SetUpSimulator(const SetupOptions& options, const ChipSelection& selection) {
    ServerSettings& settings = g_ServerSettings;

    // 1. Endianness option.
    int endian = 0;
    if (options.endian && !ParseEndianness(options.endian, endian)) {
        CONSOLE_Error("Invalid endianness '%s'.\n", options.endian);
        return kSimsetupError;
    }

    // 2. ELF image.
    std::unique_ptr<ElfReader> elf;
    // The image is opened before the simulator exists, so an unreadable or unsuitable file fails
    // without creating an instance.
    if (options.elfFile) {
        settings.elfFile = options.elfFile;
        elf = std::make_unique<ElfReader>();
        if (ELFREADER_Open(elf.get(), options.elfFile) != 0) {
            // A null pointer must not reach a %s conversion, so a missing error text is printed as
            // empty.
            CONSOLE_Error("Error reading '%s': %s\n", options.elfFile, elf->errorText ? elf->errorText : "");
            return kSimsetupError;
        }
        if (!ElfMachineFits(elf->machine, elf->is64 != 0, selection.simulatorType)) {
            CONSOLE_Error("Elf architecture %x does not match specified CPU architecture.\n", elf->machine);
            return kSimsetupError;
        }
        const int imageEndian = elf->bigEndianFile ? kEndianBig : kEndianLittle;
        // The option can only confirm the image's byte order, not override it. Without the option
        // there is nothing to compare, and endian still holds its initial 0.
        if (options.endian && endian != imageEndian) {
            CONSOLE_Error("Elf endianness does not match endianness of chip/core or command line argument.");
            return kSimsetupError;
        }
        // From here on the image decides, whether or not the option was given.
        endian = imageEndian;
        uint64_t debugHalt = 0;
        // The symbol is optional: a program without it leaves debugHaltAddress as it was.
        if (ELFREADER_FindSymbol(elf.get(), kDebugHaltSymbol, &debugHalt)) settings.debugHaltAddress = debugHalt;
    } else if (!options.endian) {
        endian = kEndianLittle;
    }

    // 3. The simulator.
    g_SimInstance = SIM_Create(selection.simulatorType);
    SimInstance* instance = g_SimInstance;
    if (!instance) {
        CONSOLE_Error("Error creating simulator.");
        return kSimsetupError;
    }

    // 4.-6. Byte order and run switches.
    SIM_SetArchProperty(instance, "BE", endian == kEndianBig ? 1 : 0);
    settings.bigEndian = endian == kEndianBig ? 1 : 0;
    if (options.trapDivisionByZero) {
        SIM_Configure(instance, RUNOPT_TRAP_DIVIDE_BY_ZERO, 1);
        settings.trapDivisionByZero = 1;
    }
    if (options.haltOnLoop) {
        SIM_Configure(instance, RUNOPT_HALT_ON_LOOP, 1);
        settings.haltOnLoop = 1;
    }

    // 7. Architecture properties.
    if (ApplyFeatures(instance, options, selection) != kSimsetupGoOn) return kSimsetupError;

    // 8. The chip's memory.
    if (selection.chip) {
        for (size_t i = 0; i < selection.chip->regionCount; ++i) {
            const ChipRegion& region = selection.chip->regions[i];
            SIM_AddMemorySegment(instance, region.base, static_cast<uint32_t>(region.size),
                                 static_cast<uint8_t>(region.flags));
            // Executable memory is declared twice, as a segment that holds the bytes and as a code
            // region that may be run; bit 0 of the flags asks for the second.
            if ((region.flags & 1u) && !AddCode(instance, region.base, region.size)) return kSimsetupError;
        }
    }

    // 9. The image's loadable segments.
    if (elf) {
        for (const ElfSegment& segment : elf->segments) {
            // The size in memory is used, not the size in the file: an ELF segment may be longer
            // in memory, and the rest is its uninitialised data.
            if (SIM_AddMemorySegment(instance, segment.address, segment.memorySize, MapFlags(segment.flags)) != 0) {
                CONSOLE_Error("Can't create simulator memory @ addr %llX, size %x\n",
                              static_cast<unsigned long long>(segment.address), segment.memorySize);
                return kSimsetupError;
            }
            // Contents loaded elsewhere than where they are used (initialised data in RAM,
            // its image in flash): the load image needs memory too, read-only unless a
            // region declared over it says otherwise.
            if (segment.loadAddress != segment.address && segment.fileSize != 0 &&
                SIM_AddMemorySegment(instance, segment.loadAddress, segment.fileSize, 0) != 0) {
                CONSOLE_Error("Can't create simulator memory @ addr %llX, size %x\n",
                              static_cast<unsigned long long>(segment.loadAddress), segment.fileSize);
                return kSimsetupError;
            }
        }
    }

    // 10. Uninitialised-data sections.
    if (options.bss) {
        // The sections come from the image's headers, so the option means nothing without a file.
        if (!elf) {
            CONSOLE_Error("Option '--bss' can only be specified when an Elf file is present.");
            return kSimsetupError;
        }
        for (const ElfSegment& segment : ELFREADER_GetBssSegments(elf.get())) {
            SIM_AddMemorySegment(instance, segment.address, segment.memorySize, MapFlags(segment.flags));
        }
    }

    // 11. --mem ranges.
    for (const char* value : options.memory) {
        MemRange range;
        if (!ParseMemRange(value, range)) {
            CONSOLE_Error("Illegal memory range: %s\n", value);
            return kSimsetupError;
        }
        SIM_AddMemorySegment(instance, range.start, range.size, range.flags);
        // An empty range gets no code region, so a size of 0 cannot cause the message about code.
        if ((range.flags & 1u) && range.size != 0 && !AddCode(instance, range.start, range.size)) return kSimsetupError;
    }

    // 12. The image's contents: at the load address, as a boot loader or a debugger's load
    // places them (start-up code copies initialised data from there). Contents used
    // elsewhere are also written where they are used first, so the image runs without that
    // copy too; no such write may cover another segment's load image.
    if (elf) {
        // Take segment A loaded at 0x1000 and used at 0x2000, and segment B loaded at 0x2000. This
        // loop puts A's bytes at 0x2000 and the next one puts B's over them. In a single loop,
        // with A after B, B's load image would be lost.
        for (const ElfSegment& segment : elf->segments) {
            if (segment.contents && segment.address != segment.loadAddress)
                SIM_WriteMemory(instance, segment.address, static_cast<int>(segment.fileSize), segment.contents);
        }
        for (const ElfSegment& segment : elf->segments) {
            if (segment.contents)
                SIM_WriteMemory(instance, segment.loadAddress, static_cast<int>(segment.fileSize), segment.contents);
            // The code region covers the address where the code runs, not the load address, and
            // only the bytes the file supplies.
            if ((segment.flags & 1u) && segment.fileSize != 0 && !AddCode(instance, segment.address, segment.fileSize))
                return kSimsetupError;
        }
    }

    // 13. Some memory must exist.
    if (!SIM_GetMemorySegment(instance, 0)) {
        // Index 0 is null only if chip, image and --mem together declared nothing.
        CONSOLE_Error("No memory regions configured.");
        return kSimsetupError;
    }

    // 14. Entry point and initial stack pointer.
    if (elf) {
        SIM_SetEntryPoint(instance, elf->entry);
        uint64_t stackPointer = 0;
        // A symbol named by the user must exist, or the set-up fails. The default symbol is only a
        // convention, so its absence gives a warning and the stack pointer is left alone.
        if (options.stackPointerSymbol) {
            if (!ELFREADER_FindSymbol(elf.get(), options.stackPointerSymbol, &stackPointer)) {
                CONSOLE_Error("Failed to determine entry point, symbol '%s' not found\n", options.stackPointerSymbol);
                return kSimsetupError;
            }
            SIM_SetInitialStackPointer(instance, stackPointer);
        } else if (ELFREADER_FindSymbol(elf.get(), "__stack_end__", &stackPointer)) {
            SIM_SetInitialStackPointer(instance, stackPointer);
        } else {
            CONSOLE_Warning("Symbol '__stack_end__' not found.");
        }
    }

    // 15. Vector table.
    if (SetVectorTable(instance, options, selection) != kSimsetupGoOn) return kSimsetupError;

    // 16. Everything the simulator needs has been copied.
    if (elf) ELFREADER_Close(elf.get());
    return kSimsetupGoOn;
}

// Asks for properties by rising index until the simulator returns null, and prints the names each
// one implies below it.
void ListArchProperties(SimInstance* instance) {
    std::printf("Architecture properties:\n");
    for (uint32_t index = 0;; ++index) {
        const auto* property = SIM_GetProperty(instance, index);
        if (!property) break;
        std::printf("  %-30s %s\n", property->name, property->description);
        if (property->impliedCount == 0) continue;
        std::printf("  %-30s   Implies:", "");
        size_t column = 0;
        // The list ends at its count or at a null entry, whichever comes first.
        for (uint32_t k = 0; k < property->impliedCount && property->implied[k]; ++k) {
            // The column counts each name plus its leading space, and the break comes before the
            // next name. With names of 10 characters, six make 66 and do not break; the seventh
            // makes 77, so the eighth starts a new line.
            if (column > 66) {
                std::printf("\n  %-30s           ", "");
                column = 0;
            }
            std::printf(" %s", property->implied[k]);
            column += std::strlen(property->implied[k]) + 1;
        }
        std::printf("\n");
    }
}
