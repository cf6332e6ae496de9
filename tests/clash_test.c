/* A program that defines, for its own purposes, a function or table under
 * each of the library's unprefixed names, each behaving differently from the
 * library's.  Linked against the shared library and against the static one,
 * the library must neither clash with them at link time nor call them: a
 * store with a scrambled record in each section still prepares a valid blob,
 * every record reads back correctly with the key, and the prefixed names give
 * the library's own answers. */
#include <stdio.h>
#include <string.h>

#include "ox_mkn.h"

/* The program's own functions and tables of the same names. */
uint32_t get_data_size(uint32_t n) { return n * 1000u; }
int is_data_signed(uint32_t format) { return format == 0u; }
uint32_t get_8bit_checksum(const void *data, uint32_t length) {
    (void)data;
    return length + 12345u;
}
uint32_t get_32bit_checksum(const void *data, uint32_t length) {
    (void)data;
    return ~length;
}
int is_table_unique(uint32_t count, const uint8_t *table) {
    (void)count;
    (void)table;
    return 0;
}
uint8_t calculate_key_id(const uint8_t *key) { return key == NULL ? 77u : 0u; }
uint32_t transform_key(const uint8_t *key) {
    (void)key;
    return 0u;
}
int32_t transform_data(uint32_t word, void *buffer, uint32_t length) {
    (void)word;
    if (buffer != NULL && length > 0) memset(buffer, 0xEE, length);
    return ox_mkn_bad_data;
}
const uint8_t id_table_v01[256] = {0}; /* all zero: no permutation */
const uint8_t form_table_v01[256] = {0};

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static void read_back(const ox_mkn_buffer *blob, const uint8_t *key, uint8_t format, uint16_t name,
                      const void *expected, uint32_t length) {
    uint8_t back[64];
    ox_mkn_record_header query;
    memset(&query, 0, sizeof query);
    query.data_format = format;
    query.name_id = name;
    CHECK(ox_mkn_get_record(blob, key, &query, NULL) == ox_mkn_ok);
    CHECK(query.size == length);
    CHECK(ox_mkn_get_record(blob, key, &query, back) == ox_mkn_ok);
    CHECK(memcmp(back, expected, length) == 0);
}

int main(void) {
    static const uint8_t key[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                                    0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};
    const int16_t gains[3] = {1, -2, 300};
    const double levels[2] = {0.25, -3.0};
    const uint32_t serial[1] = {20240611u};
    const char label[5] = {'l', 'e', 'f', 't', '!'};
    ox_mkn_context *context = ox_mkn_init(0u, 128u, 96u);
    ox_mkn_buffer blob;
    int32_t count = 0;
    ox_mkn_record_header headers[5];

    /* The program's definitions are the ones it calls by these names. */
    CHECK(get_data_size(3u) == 3000u);
    CHECK(calculate_key_id(key) == 0u);

    /* The prefixed names are the library's. */
    CHECK(ox_mkn_get_data_size(ox_mkn_dfid_s16) == 2u);
    CHECK(ox_mkn_is_data_signed(ox_mkn_dfid_f64) == 1 && ox_mkn_is_data_signed(0u) == 0);
    CHECK(ox_mkn_get_8bit_checksum("\xff\xff", 2u) == 0x1FEu);
    CHECK(ox_mkn_is_table_unique(256u, ox_mkn_id_table_v01) == 1);
    CHECK(ox_mkn_is_table_unique(256u, ox_mkn_form_table_v01) == 1);
    CHECK(ox_mkn_calculate_key_id(key) != 0u);
    CHECK(ox_mkn_transform_key(key) != 0u);

    CHECK(context != NULL);
    if (context == NULL) return 1;
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_s16, 7u, gains, 3u, NULL) == ox_mkn_ok);
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_char, 9u, label, 5u, key) == ox_mkn_ok);
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_f64, 8u | ox_mkn_section_2, levels, 2u, key) ==
          ox_mkn_ok);
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_u32, 11u | ox_mkn_section_2, serial, 1u, NULL) ==
          ox_mkn_ok);
    /* Replacing a record by one of another size goes through the removal step. */
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_s16, 7u, gains, 2u, NULL) == ox_mkn_ok);
    CHECK(ox_mkn_delete_record(context, ox_mkn_dfid_s16, 7u) == ox_mkn_ok);
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_s16, 7u, gains, 3u, NULL) == ox_mkn_ok);

    blob = ox_mkn_prepare(context, ox_mkn_section_2);
    CHECK(blob.length == 24u + 128u + 24u + 12u);
    CHECK(ox_mkn_is_valid(&blob, OX_MKN_MAGIC) == 1);
    CHECK(context->header.checksum ==
          ox_mkn_get_8bit_checksum((const uint8_t *)blob.data + 24, blob.length - 24u));

    CHECK(ox_mkn_get_record_headers(&blob, &count, NULL) == ox_mkn_ok);
    CHECK(count == 5); /* label, gains, filler, levels, serial */
    CHECK(ox_mkn_get_record_headers(&blob, &count, headers) == ox_mkn_ok);
    CHECK(headers[0].key_id == ox_mkn_calculate_key_id(key));
    CHECK(headers[1].size == 8u + 6u && headers[1].key_id == 0u);
    CHECK(headers[3].size == 8u + 16u && headers[3].key_id == ox_mkn_calculate_key_id(key));

    read_back(&blob, key, ox_mkn_dfid_char, 9u, label, sizeof label);
    read_back(&blob, NULL, ox_mkn_dfid_s16, 7u, gains, sizeof gains);
    read_back(&blob, key, ox_mkn_dfid_f64, 8u, levels, sizeof levels);
    read_back(&blob, NULL, ox_mkn_dfid_u32, 11u, serial, sizeof serial);

    /* The byte order goes there and back with the library's element sizes. */
    {
        uint8_t copy[24 + 128 + 24 + 12];
        ox_mkn_buffer swapped;
        memcpy(copy, blob.data, sizeof copy);
        swapped.data = copy;
        swapped.length = sizeof copy;
        CHECK(ox_mkn_change_endianness(&swapped) == ox_mkn_ok);
        CHECK(ox_mkn_change_endianness(&swapped) == ox_mkn_ok);
        CHECK(memcmp(copy, blob.data, sizeof copy) == 0);
    }

    ox_mkn_uninit(context);
    if (failures == 0) printf("the library kept its own definitions\n");
    return failures == 0 ? 0 : 1;
}
