/*
 * Defines kBuildDateTime from the macro of the second header included.
 */
#include "build_stamp.h"

#include "kelvo_build_stamp.h"

const char* const kBuildDateTime = KELVO_BUILD_DATE_TIME;
