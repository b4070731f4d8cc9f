/*
 * Sets kBuildDateTime to the moment the preprocessor handles this file.
 */
#include "buildstamp.h"

const char* const kBuildDateTime = __DATE__ " " __TIME__;
