// Layout of the kernel info page and the kernel options page (offsets from
// each record's first byte, little-endian fields), shared by kip.S and the
// checks. Plain defines: the assembler includes this file too.
#pragma once

#define KIP_MAGIC 0x4BE63951
#define KIP_VERSION 8
// Bits 31..24 and 15..0 identify the kernel; bits 23..16 are ours.
#define KIP_VERSION_WORD 0x87014444
#define KIP_VERSION_AREA_UNITS 16
#define KIP_NODE 25
#define KIP_ZORBIN_ENTRY 72
#define KIP_ROOTTASK_ENTRY 136
#define KIP_DESCRIPTOR_OFFSET 172
#define KIP_MBI 448
#define KIP_PLATFORM_NAME 480
#define KIP_CPU_BLOCK 0x1f8
#define KIP_CPU_BLOCK_END 0x2f8
#define KIP_CPU_MARKER 0x5E57C0DE00000000
#define KIP_FIXED_SIZE 760
#define KIP_VERSION_AREA 0x300
#define KIP_DESCRIPTORS 0x400
#define KIP_SIZE 4096
#define KIP_UTEST_ROOM 40
#define KIP_UTEST_FILLER 0x2e

#define OPT_MAGIC 0x51394B43
#define OPT_VERSION 4
#define OPT_FLAGS 8
#define OPT_KMEMSIZE 12
#define OPT_UART 16
#define OPT_UART_SIZE 28
#define OPT_RELEASE_ADDR 44
#define OPT_KMON_CMD 52
#define OPT_KMON_CMD_SIZE 128
#define OPT_TBUF_ENTRIES 180
#define OPT_OUT_BUF 184
#define OPT_NODE 188
#define OPT_SIZE 192

// What the image holds where the loader writes only on request.
#define OPT_FLAGS_IMAGE 0x40
#define OPT_KMEMSIZE_MARKER 0xA5A50C00
#define OPT_TBUF_MARKER 0xA5A5B400
#define OPT_OUTBUF_MARKER 0xA5A5B800
#define OPT_UART_MARKER_BYTE 0xAA
#define OPT_RELEASE_MARKER_BYTE 0xEE
