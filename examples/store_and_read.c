/* Builds a blob of both sections with a scrambled record and reports what a
 * consumer sees in it: its size, its record count and whether it is valid. */
#include <stdio.h>

#include "ox_mkn.h"

enum { GAIN = 7, LEVELS = 8, LABEL = 9 };

int main(void) {
    static const uint8_t key[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                                    0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};
    const int16_t gain[3] = {1, -2, 300};
    const double levels[4] = {0.25, 1.5, -3.0, 1e6};
    const char label[] = "left channel";
    ox_mkn_context *context = ox_mkn_init(0, 256, 256);
    ox_mkn_buffer blob;
    int32_t count = 0;

    if (context == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    if (ox_mkn_add_record(context, ox_mkn_dfid_s16, GAIN, gain, 3, NULL) != ox_mkn_ok ||
        ox_mkn_add_record(context, ox_mkn_dfid_char, LABEL, label, sizeof label - 1, NULL) !=
            ox_mkn_ok ||
        ox_mkn_add_record(context, ox_mkn_dfid_f64, LEVELS | ox_mkn_section_2, levels, 4, key) !=
            ox_mkn_ok) {
        fprintf(stderr, "could not add the records\n");
        ox_mkn_uninit(context);
        return 1;
    }

    blob = ox_mkn_prepare(context, ox_mkn_section_2);
    ox_mkn_get_record_headers(&blob, &count, NULL);
    printf("blob size: %u bytes\n", (unsigned)blob.length);
    printf("records:   %d (one of them the filler between the sections)\n", (int)count);
    printf("valid:     %s\n", ox_mkn_is_valid(&blob, OX_MKN_MAGIC) ? "yes" : "no");
    ox_mkn_uninit(context);
    return 0;
}
