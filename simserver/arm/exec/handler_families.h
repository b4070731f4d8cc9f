#pragma once
/// Every family of ARM execution handlers that handler_table.tbl names. The generated
/// table includes this header to name the members; a new family adds its header here.

#include "bits_bodies.h"
#include "branch_bodies.h"
#include "dp_bodies.h"
#include "dsp_bodies.h"
#include "ldst_bodies.h"
#include "mul_bodies.h"
#include "system_bodies.h"
#include "vfp_bodies.h"
#include "neon_bodies.h"
#include "mve_bodies.h"
