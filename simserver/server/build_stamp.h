#pragma once
/// Build date and time of kelvo-sim, as the version line shows them
/// ("Aug  7 2026 12:04:28"): the time of the commit built, set when the build
/// is configured (simserver/server/CMakeLists.txt).
extern const char* const kBuildDateTime;
