/* The three operations of the KALDRIX device library, as this program calls
 * them. The library itself is closed and not part of this repository.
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
