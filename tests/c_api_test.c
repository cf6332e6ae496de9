/* The public header compiled as strict C99: build a context with records in
 * both sections, one of them scrambled, prepare it and validate the blob. */
#include <stdio.h>
#include <string.h>

#include "ox_mkn.h"

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

int main(void) {
    static const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int16_t gains[3] = {1, -2, 300};
    const float levels[2] = {0.5f, -1.25f};
    ox_mkn_context *context = ox_mkn_init(7u, 64u, 64u);
    ox_mkn_buffer blob;
    ox_mkn_record_header query;
    float back[2];
    int32_t count = 0;

    CHECK(context != NULL);
    if (context == NULL) return 1;
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_s16, 7u, gains, 3u, NULL) == ox_mkn_ok);
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_f32, 5u | ox_mkn_section_2, levels, 2u, key) ==
          ox_mkn_ok);

    blob = ox_mkn_prepare(context, ox_mkn_section_2);
    CHECK(blob.data == &context->header);
    CHECK(blob.length == 24u + 64u + 16u);
    CHECK(ox_mkn_is_valid(&blob, OX_MKN_MAGIC) == 1);
    CHECK(context->header.flags == 7u);

    CHECK(ox_mkn_get_record_headers(&blob, &count, NULL) == ox_mkn_ok);
    CHECK(count == 3); /* the s16 record, the filler, the scrambled f32 record */

    memset(&query, 0, sizeof query);
    query.data_format = ox_mkn_dfid_f32;
    query.name_id = 5;
    query.size = sizeof back;
    CHECK(ox_mkn_get_record(&blob, key, &query, back) == ox_mkn_ok);
    CHECK(memcmp(back, levels, sizeof back) == 0);

    /* The walk: the same three records, the scrambled one read back with the key. */
    {
        ox_mkn_walk walk;
        ox_mkn_record_header header;
        const void *payload = NULL;
        int32_t code;
        int records = 0;
        CHECK(ox_mkn_walk_begin(&walk, &blob) == ox_mkn_ok);
        while ((code = ox_mkn_walk_next(&walk, &header, &payload)) == ox_mkn_ok) {
            ++records;
            if (header.name_id == 5) {
                memset(back, 0, sizeof back);
                CHECK(header.size == 8u + sizeof back);
                CHECK(ox_mkn_read_payload(&header, payload, key, back, sizeof back) == ox_mkn_ok);
                CHECK(memcmp(back, levels, sizeof back) == 0);
            }
        }
        CHECK(code == ox_mkn_end);
        CHECK(records == 3);
        CHECK(walk.stop == ox_mkn_walk_end && walk.offset == blob.length);
        CHECK(strcmp(ox_mkn_result_name(code), "ox_mkn_end") == 0);
    }

    /* The dump, with a name table and the key: the scrambled record prints too. */
    CHECK(ox_mkn_print_record(&blob, "typedef enum { GAIN = 7, LEVELS = 5, } ox_mkn_dnid;", NULL,
                              0u, 0u, key) == ox_mkn_ok);
    CHECK(ox_mkn_print_record(NULL, NULL, NULL, 0u, 0u, NULL) == ox_mkn_bad_data);

    CHECK(strcmp(ox_mkn_result_name(ox_mkn_no_room), "ox_mkn_no_room") == 0);

    /* The library that runs is the one this test was built with. */
    {
        char expected[32];
        sprintf(expected, "%d.%d.%d", OX_MKN_VERSION_MAJOR, OX_MKN_VERSION_MINOR,
                OX_MKN_VERSION_PATCH);
        CHECK(ox_mkn_version() == OX_MKN_VERSION_NUMBER);
        CHECK(ox_mkn_version() >= 10100u);
        CHECK(strcmp(ox_mkn_version_string(), expected) == 0);
    }
    /* The constants are the blob's. */
    CHECK(memcmp(blob.data, &context->header.magic, 4) == 0);
    CHECK(context->header.magic == OX_MKN_MAGIC);
    CHECK(context->header.version1 == OX_MKN_BLOB_VERSION1);
    CHECK(context->header.version2 == OX_MKN_BLOB_VERSION2);
    CHECK(sizeof(ox_mknt_header) == OX_MKN_BLOB_HEADER_SIZE);
    CHECK(sizeof(ox_mkn_record_header) == OX_MKN_RECORD_HEADER_SIZE);
    ox_mkn_uninit(context);
    return failures == 0 ? 0 : 1;
}
