/*
 * Defines the shared settings records, which start with their in-class defaults.
 */
#include "server_settings.h"

ServerSettings g_ServerSettings;
GdbInitSettings g_GdbInitSettings;
SemihostSettings g_SemihostSettings;
std::mutex g_TargetArgumentsMutex;
