/* The program's three calls into KALDRIX.dll on 32-bit Windows, made so that
 * they work whether the library's functions are cdecl or stdcall.
 *
 * Both conventions push the arguments from right to left, preserve EBX, ESI,
 * EDI and EBP, and return the result in EAX. They differ only in who removes
 * the arguments afterwards: the caller (cdecl) or the callee (stdcall, with
 * "ret 4*n"). Each forwarder keeps its stack pointer in EBP, pushes a copy of
 * its arguments, calls the library, and then sets ESP back from EBP: right
 * whether the callee removed the copy or not. The forwarders themselves are
 * cdecl, as kaldrix.h declares them to the program. */

.macro neutral_call name, words
    .text
    .globl _\name
    .def _\name; .scl 2; .type 32; .endef
_\name:
    pushl %ebp
    movl %esp, %ebp
    /* The arguments are at 8(%ebp), 12(%ebp), ...: copied last one first. */
    .set offset, 4 + 4 * \words
    .rept \words
    pushl offset(%ebp)
    .set offset, offset - 4
    .endr
    call *__imp__kaldrix_dll_\name
    movl %ebp, %esp
    popl %ebp
    ret
.endm

neutral_call hid_OpenDevice, 2
neutral_call hid_write, 3
neutral_call hid_read, 3
