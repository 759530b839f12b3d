/* The three operations of the KALDRIX device library, as this program calls
 * them. The library itself is closed and not part of this repository. */
#ifndef KALDRIX_H
#define KALDRIX_H

#include <stdint.h>

/* The vendor does not document its calling convention. On 32-bit Windows the
 * build selects it (KALDRIX_CALLING_CONVENTION=cdecl|stdcall); a mismatch with
 * the real library corrupts the stack. Elsewhere there is only one. */
#if defined(_WIN32) && defined(KALDRIX_USE_STDCALL)
#define KALDRIX_CALL __stdcall
#elif defined(_WIN32)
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
