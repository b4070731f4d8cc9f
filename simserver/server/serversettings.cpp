/*
 * Defines the two global settings records, starting from their in-class defaults.
 */
#include "serversettings.h"

ServerSettings g_ServerSettings;
GdbInitSettings g_GdbInitSettings;
