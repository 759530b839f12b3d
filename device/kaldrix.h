/* The three operations of the KALDRIX device library, as this program calls
 * them. The library itself is closed and not part of this repository, and
 * no header of the vendor's was used: these declarations are written from
 * the library's documented interface. Every argument is a 32-bit integer
 * but the read's buffer, which is the address of one unsigned byte that the
 * library fills; the open takes 16 and 0 and returns a 32-bit handle that
 * the other two take first; the results of the write and the read are
 * 32-bit integers that the program does not use.
 *
 * Should the vendor ever ship a header, compare it with these: the names
 * (plain, not decorated), the order and width of the arguments, the buffer's
 * type (one unsigned byte) and the handle's width. A difference in any of
 * them means the program passes something else than the library expects.
 * The calling convention it declares does not matter, as below.
 *
 * The vendor does not say whether KALDRIX.dll is cdecl or stdcall. On 32-bit
 * Windows the program calls these names in forwarders (neutral_calls.S),
 * themselves cdecl, that call the library correctly in either convention.
 * Elsewhere there is only one convention. */
#ifndef KALDRIX_H
#define KALDRIX_H

#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define KALDRIX_CALL __cdecl
#else
#define KALDRIX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque 32-bit value naming an opened device. */
typedef int32_t kaldrix_handle;

kaldrix_handle KALDRIX_CALL hid_OpenDevice(int32_t first, int32_t second);
int32_t KALDRIX_CALL hid_write(kaldrix_handle device, int32_t port, int32_t value);
int32_t KALDRIX_CALL hid_read(kaldrix_handle device, int32_t port, uint8_t *value);

#ifdef __cplusplus
}
#endif

#endif
