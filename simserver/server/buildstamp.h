#pragma once
/// Build date and time of kelvo-sim, as the version line shows them
/// ("Aug  7 2026 12:04:28"). Kept in its own translation unit so that only it
/// depends on the time of the build.
extern const char* const kBuildDateTime;
