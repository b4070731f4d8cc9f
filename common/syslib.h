#pragma once
/// The whole system library in one include: threads, events, mutexes, time,
/// files, sockets, memory blocks, dynamic buffers, pools, the byte ring, the stack, text,
/// number and byte-order utilities and the XML writer.

#include "sys_dynbuf.h"
#include "sys_fs.h"
#include "sys_ip.h"
#include "sys_mem.h"
#include "sys_mutex.h"
#include "sys_pool.h"
#include "sys_ringbuf.h"
#include "sys_rsp.h"
#include "sys_stack.h"
#include "sys_thread.h"
#include "sys_time.h"
#include "sys_util_byteorder.h"
#include "sys_util_format.h"
#include "sys_util_hex.h"
#include "sys_util_parse.h"
#include "sys_util_string.h"
#include "sys_targetpath.h"
#include "sys_xml.h"
