/* Integer constants with the values the C compiler gives them: c_constants.c
 * is compiled as C, and each entry's value is the constant itself. */
#ifndef OX_MKN_FUZZ_C_CONSTANTS_H
#define OX_MKN_FUZZ_C_CONSTANTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct fuzz_c_constant {
    const char *text; /* as the preprocessor spells it */
    long long value;  /* as the C compiler evaluates it */
};
extern const struct fuzz_c_constant fuzz_c_constants[];
extern const size_t fuzz_c_constant_count;

#ifdef __cplusplus
}
#endif

#endif
