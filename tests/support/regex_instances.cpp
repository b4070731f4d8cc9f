/*
 * Compiles the header's regex templates here: the empty argument drops extern.
 */
#include "regex_instances.h"

#ifdef KELVO_REGEX_INSTANCES
KELVO_REGEX_INSTANCE_LIST()
#endif
