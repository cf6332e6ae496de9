/* The public header compiled as strict C99: build a context with records in
 * both sections, one of them scrambled, prepare it and validate the blob,
 * describe it and find it inside larger bytes; and read record names out of
 * header text with their positions. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "ox_mkn.h"

static int failures = 0;

/* The batched walk's entries have one layout on every target: 16 bytes,
 * the payload's offset at 8 and its length at 12. */
typedef char record_ref_is_16_bytes[sizeof(ox_mkn_record_ref) == 16 ? 1 : -1];
typedef char record_ref_offsets[offsetof(ox_mkn_record_ref, payload_offset) == 8 &&
                                        offsetof(ox_mkn_record_ref, payload_length) == 12
                                    ? 1
                                    : -1];

/* So do the finder's: 24 bytes each, the 64-bit offsets first. */
typedef char found_blob_is_24_bytes
    [sizeof(ox_mkn_found_blob) == 24 && offsetof(ox_mkn_found_blob, size) == 8 ? 1 : -1];
typedef char find_status_is_24_bytes
    [sizeof(ox_mkn_find_status) == 24 && offsetof(ox_mkn_find_status, count) == 16 ? 1 : -1];

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* The blob's first word, read in host order. */
static uint32_t first_word(const ox_mkn_buffer *blob) {
    uint32_t word;
    memcpy(&word, blob->data, 4);
    return word;
}

static uint32_t reversed_word(uint32_t v) {
    return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
}

/* The name table of a small header, as a C tool would report on it. */
static void check_name_table(void) {
    static const char text[] =
        "typedef enum { OLD, } ox_mkn_dnid;\n"
        "typedef enum {\n"
        "  GAIN = 7, LE /* joined */ VEL,\n"
        "  HEX = 0x10, LOST\n"
        "} my_ids;\n";
    ox_mkn_enum_table *table = ox_mkn_read_name_table(text, "my_ids");
    ox_mkn_enum_entry entry;
    ox_mkn_enum_declaration declaration;
    const char *joined = strstr(text, "LE /*");
    const char *hex = strstr(text, "0x10");

    CHECK(table != NULL);
    if (table == NULL) return;
    CHECK(ox_mkn_name_table_count(table) == 3u); /* LOST has no comma after it */
    CHECK(strcmp(ox_mkn_find_record_name(table, 7), "GAIN") == 0);
    CHECK(strcmp(ox_mkn_find_record_name(table, 8), "LEVEL") == 0);
    CHECK(strcmp(ox_mkn_find_record_name(table, 0), "HEX") == 0); /* 0x10 reads as 0 */
    CHECK(ox_mkn_find_record_name(table, 16) == NULL);

    CHECK(ox_mkn_name_table_entry(table, 1, &entry) == ox_mkn_ok);
    CHECK(strcmp(entry.name, "LEVEL") == 0 && entry.value == 8 && entry.value_in_text == 0);
    CHECK(entry.name_begin == (size_t)(joined - text));
    CHECK(entry.name_end == (size_t)(joined - text) + strlen("LE /* joined */ VEL"));
    CHECK(ox_mkn_name_table_entry(table, 2, &entry) == ox_mkn_ok);
    CHECK(entry.value_in_text == 1 && entry.value_begin == (size_t)(hex - text) &&
          entry.value_end == entry.value_begin + 4);
    CHECK(ox_mkn_name_table_entry(table, 3, &entry) == ox_mkn_bad_argument);

    CHECK(ox_mkn_name_table_declaration(table, &declaration) == ox_mkn_ok);
    CHECK(declaration.type_name_kind == ox_mkn_type_name_caller);
    CHECK(declaration.type_name == (size_t)(strstr(text, "my_ids") - text));
    CHECK(declaration.type_name_length == 6u);
    CHECK(text[declaration.open_brace] == '{' && text[declaration.close_brace] == '}');
    CHECK(declaration.comma_count == 3u);
    CHECK(declaration.replaces_earlier == 1);
    CHECK(declaration.earlier_type_name == (size_t)(strstr(text, "ox_mkn_dnid") - text));
    ox_mkn_free_name_table(table);

    CHECK(ox_mkn_read_name_table(NULL, NULL) == NULL);
    CHECK(ox_mkn_read_name_table("", NULL) == NULL);
    CHECK(ox_mkn_name_table_count(NULL) == 0u);
    ox_mkn_free_name_table(NULL);
}

/* The warnings of ox_mkn_read_names, kept as a C caller would. */
struct warnings {
    int count;
    int kinds[4];
    size_t lines[4], related[4];
    char first[160];
};

static int keep_warning(void *context, const ox_mkn_name_warning *w) {
    struct warnings *seen = (struct warnings *)context;
    if (seen->count < 4) {
        seen->kinds[seen->count] = w->kind;
        seen->lines[seen->count] = w->line;
        seen->related[seen->count] = w->related_line;
    }
    if (seen->count == 0 && w->message_length < sizeof seen->first)
        memcpy(seen->first, w->message, w->message_length + 1);
    ++seen->count;
    return 0;
}

/* A header with the declaration a C compiler sees and a commented-out copy
 * after it: the reader names records from the first, and says why. */
static void check_name_warnings(void) {
    static const char text[] =
        "typedef enum { GAIN = 1, LEVEL = 2 } ox_mkn_dnid;\n"
        "/* typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n";
    struct warnings seen;
    ox_mkn_enum_table *table = NULL;
    size_t prefix_end = 0;
    memset(&seen, 0, sizeof seen);
    CHECK(ox_mkn_read_names(text, sizeof text - 1, NULL, &table, &prefix_end, keep_warning,
                            &seen) == ox_mkn_ok);
    CHECK(table != NULL);
    if (table == NULL) return;
    CHECK(strcmp(ox_mkn_find_record_name(table, 1), "GAIN") == 0);
    CHECK(ox_mkn_find_record_name(table, 2) == NULL); /* LEVEL: no comma after it */
    CHECK(prefix_end == (size_t)(strstr(text, "ox_mkn_dnid") - text) + 11u);
    CHECK(seen.count == 2);
    CHECK(seen.kinds[0] == ox_mkn_name_warning_dropped && seen.lines[0] == 1u);
    CHECK(strcmp(seen.first,
                 "LEVEL is dropped: no comma follows it, so the table has no entry "
                 "for it (C gives it 2)") == 0);
    CHECK(seen.kinds[1] == ox_mkn_name_warning_hidden && seen.lines[1] == 2u &&
          seen.related[1] == 1u);
    ox_mkn_free_name_table(table);
    CHECK(ox_mkn_read_names(NULL, 1, NULL, NULL, NULL, NULL, NULL) == ox_mkn_bad_argument);
}

/* A caller's sink for ox_mkn_write_json: the text into a fixed buffer. */
struct sink {
    char *text;
    size_t used, size;
};

/* The format table, one value through the rounding rule and back, and a keyed
 * read, as a C99 program sees the structs. */
static void check_formats_and_values(const ox_mkn_buffer *blob, const uint8_t *key) {
    ox_mkn_format_info info;
    ox_mkn_value_report report;
    ox_mkn_value back[1];
    const double tenth = 0.1;
    int32_t raw = 0;
    uint32_t format = 0;
    float levels[2];
    ox_mkn_record_header query;

    memset(&info, 0, sizeof info);
    info.struct_size = sizeof info;
    CHECK(ox_mkn_format_info_of(ox_mkn_dfid_s16q16, &info) == ox_mkn_ok);
    CHECK(info.struct_size == OX_MKN_FORMAT_INFO_SIZE_V1 && info.element_size == 4u);
    CHECK(info.kind == ox_mkn_kind_fixed && info.fraction_bits == 16u && info.is_signed == 1u);
    CHECK(strcmp(info.name, "s16q16") == 0 && strcmp(ox_mkn_format_name(20), "20") == 0);
    CHECK(ox_mkn_format_by_name("u8q8", 4, &format) == ox_mkn_ok && format == ox_mkn_dfid_u8q8);

    memset(&report, 0, sizeof report);
    report.struct_size = sizeof report;
    CHECK(ox_mkn_encode_doubles(ox_mkn_dfid_s16q16, &tenth, 1, &raw, sizeof raw, &report) ==
          ox_mkn_ok);
    CHECK(sizeof report == OX_MKN_VALUE_REPORT_SIZE_V1 && raw == 6554);
    CHECK(report.status == ox_mkn_values_rounded && report.index == 0u && report.count == 1u);
    CHECK(report.value_kind == ox_mkn_value_real && report.stored.f == 0.100006103515625);
    CHECK(ox_mkn_decode_values(ox_mkn_dfid_s16q16, &raw, sizeof raw, back, 1, &report) ==
          ox_mkn_ok);
    CHECK(report.status == ox_mkn_values_exact && back[0].f == 0.100006103515625);

    memset(&query, 0, sizeof query);
    query.data_format = ox_mkn_dfid_f32;
    query.name_id = 5;
    query.size = sizeof levels;
    CHECK(ox_mkn_get_record_keyed(blob, NULL, &query, levels) == ox_mkn_needs_key);
    CHECK(ox_mkn_get_record_keyed(blob, key, &query, levels) == ox_mkn_ok);
    CHECK(levels[0] == 0.5f && levels[1] == -1.25f);
    CHECK(strcmp(ox_mkn_result_name(ox_mkn_wrong_key), "ox_mkn_wrong_key") == 0);
}

static int sink_write(void *context, const char *text, size_t length) {
    struct sink *s = (struct sink *)context;
    if (length > s->size - s->used) return 1;
    memcpy(s->text + s->used, text, length);
    s->used += length;
    return 0;
}

/* Counts ox_mkn_diff's entries and keeps the last. */
struct diff_seen {
    int entries;
    ox_mkn_diff_entry last;
};

static int diff_count(void *context, const ox_mkn_diff_entry *entry) {
    struct diff_seen *seen = (struct diff_seen *)context;
    ++seen->entries;
    seen->last = *entry;
    return 0;
}

/* A blob opened in the opposite byte order: a host-order copy, the input
 * untouched, the filler named by the store and by the layout, and a blob one
 * byte short worded with its numbers. */
static void check_opened(void) {
    static const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const uint8_t lookalike[2] = {0, 0};
    const int32_t serial = 20240611;
    uint8_t host[128], opposite[128], given[128], copy[128];
    char text[160];
    ox_mkn_context *context = ox_mkn_init(0u, 40u, 40u);
    ox_mkn_buffer blob, input;
    ox_mkn_inspection store_says, opened;
    uint32_t others = 99;
    size_t n;

    CHECK(context != NULL);
    if (context == NULL) return;
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_none, 0u, lookalike, 2u, NULL) == ox_mkn_ok);
    CHECK(ox_mkn_add_record(context, ox_mkn_dfid_s32, 3u | ox_mkn_section_2, &serial, 1u, key) ==
          ox_mkn_ok);
    memset(&store_says, 0, sizeof store_says);
    store_says.struct_size = sizeof store_says;
    CHECK(ox_mkn_prepare_described(context, ox_mkn_section_2, &blob, &store_says) == ox_mkn_ok);
    CHECK(blob.length == 24u + 40u + 12u && store_says.layout == ox_mkn_layout_filler);
    CHECK(ox_mkn_record_place(&store_says, 24u) == ox_mkn_place_section_1); /* the user's */
    CHECK(ox_mkn_record_place(&store_says, 34u) == ox_mkn_place_filler);    /* prepare's */
    memcpy(host, blob.data, blob.length);
    memcpy(opposite, host, blob.length);
    input.data = opposite;
    input.length = blob.length;
    CHECK(ox_mkn_change_endianness_with_key(&input, key, NULL) == ox_mkn_ok);
    memcpy(given, opposite, blob.length);

    memset(&opened, 0, sizeof opened);
    opened.struct_size = sizeof opened;
    CHECK(ox_mkn_open_blob(&input, key, copy, sizeof copy, &opened, &others) == ox_mkn_ok);
    CHECK(opened.byte_order == ox_mkn_order_opposite && others == 0u);
    CHECK(memcmp(copy, host, blob.length) == 0);
    CHECK(memcmp(opposite, given, blob.length) == 0);
    /* The bytes alone take the user's record for the filler. */
    CHECK(ox_mkn_record_place(&opened, 24u) == ox_mkn_place_filler);

    input.length = blob.length - 1u;
    CHECK(ox_mkn_open_blob(&input, key, copy, sizeof copy, &opened, NULL) == ox_mkn_bad_data);
    n = ox_mkn_problem_message(&input, 0u, text, sizeof text);
    CHECK(n == strlen(text));
    CHECK(strcmp(text,
                 "truncated: the size word claims more bytes than there are: 76, and there "
                 "are only 75") == 0);
    ox_mkn_uninit(context);
}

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
    check_opened();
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
    check_formats_and_values(&blob, key);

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

    /* The same walk in batches of two: the plain records read in place at
     * their offsets, the scrambled one through ox_mkn_read_payload. */
    {
        ox_mkn_walk walk;
        ox_mkn_record_ref refs[2];
        uint32_t count = 0;
        uint32_t i;
        int records = 0;
        int32_t code;
        const uint8_t *bytes = (const uint8_t *)blob.data;
        CHECK(ox_mkn_walk_begin(&walk, &blob) == ox_mkn_ok);
        while ((code = ox_mkn_walk_many(&walk, refs, 2, &count)) == ox_mkn_ok) {
            CHECK(count >= 1 && count <= 2);
            for (i = 0; i < count; ++i) {
                const ox_mkn_record_ref *r = &refs[i];
                ++records;
                CHECK(r->payload_length == r->header.size - 8u);
                CHECK(memcmp(bytes + r->payload_offset - 8u, &r->header, 8) == 0);
                if (r->header.name_id == 5) {
                    memset(back, 0, sizeof back);
                    CHECK(r->header.key_id != 0);
                    CHECK(ox_mkn_read_payload(&r->header, bytes + r->payload_offset, key, back,
                                              sizeof back) == ox_mkn_ok);
                    CHECK(memcmp(back, levels, sizeof back) == 0);
                }
            }
        }
        CHECK(code == ox_mkn_end && count == 0);
        CHECK(records == 3);
        CHECK(walk.stop == ox_mkn_walk_end && walk.offset == blob.length);
    }

    /* Its JSON document through a sink, with the key's values; and its
     * comparison with a copy whose gains changed. */
    {
        char text[2048];
        struct sink out;
        uint8_t other[24 + 64 + 16];
        ox_mkn_buffer changed;
        struct diff_seen seen;
        const char *start = "{\n  \"mknt_json\": 1,\n  \"byte_order\": \"host\",\n";
        out.text = text;
        out.used = 0;
        out.size = sizeof text;
        CHECK(ox_mkn_write_json(&blob, NULL, key, 0, sink_write, &out) == ox_mkn_ok);
        CHECK(out.used < sizeof text);
        text[out.used < sizeof text ? out.used : sizeof text - 1] = '\0';
        CHECK(strncmp(text, start, strlen(start)) == 0);
        CHECK(strstr(text, "\"values\": [\n          0.5,\n          -1.25\n        ]") != NULL);
        CHECK(strstr(text, "\"section2\": {\n    \"capacity\": 16,") != NULL);

        memcpy(other, blob.data, sizeof other);
        other[24 + 8 + 2] ^= 1u; /* gains[1] */
        changed.data = other;
        changed.length = sizeof other;
        memset(&seen, 0, sizeof seen);
        CHECK(ox_mkn_diff(&blob, &changed, key, 8u, diff_count, &seen) == ox_mkn_ok);
        CHECK(seen.entries == 2 && seen.last.kind == ox_mkn_diff_element); /* no checksum check */
        CHECK(seen.last.index == 1u && seen.last.before_value.s == -2 &&
              seen.last.value_kind == ox_mkn_value_signed);
        CHECK(ox_mkn_diff(&blob, &changed, key, 8u, NULL, &seen) == ox_mkn_bad_argument);
        /* The same comparison as text, the one line of the record and the
         * line of its element (-1 or -258 by the host's byte order). */
        out.used = 0;
        CHECK(ox_mkn_write_diff(&blob, &changed, NULL, key, 8u, 0, sink_write, &out) == ox_mkn_ok);
        text[out.used < sizeof text ? out.used : sizeof text - 1] = '\0';
        CHECK(strncmp(text, "changed: s16 name 7\n  [1] -2 -> -", 33) == 0);
        CHECK(ox_mkn_write_diff(&blob, &changed, NULL, key, 8u, 1u, sink_write, &out) ==
              ox_mkn_bad_argument);
    }

    /* The description of the same blob: valid, in host order, its records
     * split by the filler; and of bytes that are no blob. */
    {
        ox_mkn_inspection inspection;
        ox_mkn_buffer cut;
        memset(&inspection, 0, sizeof inspection);
        inspection.struct_size = sizeof inspection;
        CHECK(sizeof inspection == OX_MKN_INSPECTION_SIZE_V1);
        CHECK(ox_mkn_inspect(&blob, &inspection) == ox_mkn_ok);
        CHECK(inspection.struct_size == sizeof inspection);
        CHECK(inspection.byte_order == ox_mkn_order_host);
        CHECK(inspection.problem == ox_mkn_problem_none);
        CHECK(inspection.size == blob.length && inspection.record_count == 3u);
        CHECK((inspection.checksum_rule & ox_mkn_checksum_byte_sum) != 0u);
        CHECK(inspection.layout == ox_mkn_layout_filler);
        CHECK(inspection.section1_records == 1u && inspection.section2_records == 1u);
        CHECK(inspection.filler_offset == inspection.section1_end);
        CHECK(inspection.section2_offset == 24u + 64u);
        CHECK(strcmp(ox_mkn_problem_text(inspection.problem), "a valid blob") == 0);

        cut.data = blob.data;
        cut.length = 23u;
        CHECK(ox_mkn_inspect(&cut, &inspection) == ox_mkn_ok);
        CHECK(inspection.problem == ox_mkn_problem_short_header && inspection.layout == 0u);
        CHECK(strcmp(ox_mkn_problem_text(inspection.problem),
                     "fewer bytes than a blob header (24)") == 0);
        inspection.struct_size = 4u;
        CHECK(ox_mkn_inspect(&blob, &inspection) == ox_mkn_bad_argument);
        CHECK(strcmp(ox_mkn_result_name(ox_mkn_no_memory), "ox_mkn_no_memory") == 0);
    }

    /* The finder: the blob copied to an odd offset of a larger buffer, found
     * in the buffer whole, and again through two windows: the first ends
     * inside the blob, so the finder asks for a window from the blob's start
     * that reaches at most its end; the second is the rest of the buffer. */
    {
        uint8_t bytes[301];
        const uint32_t at = 37u;
        ox_mkn_finder *finder = ox_mkn_finder_create();
        ox_mkn_found_blob found[2];
        ox_mkn_find_status status;
        ox_mkn_buffer window;
        uint64_t resume;
        CHECK(finder != NULL);
        memset(bytes, 0xA5, sizeof bytes);
        memcpy(bytes + at, blob.data, blob.length);
        window.data = bytes;
        window.length = sizeof bytes;
        CHECK(ox_mkn_find_blob(finder, &window, 0u, 0u, ox_mkn_find_last, found, 2u, &status) ==
              ox_mkn_ok);
        CHECK(status.state == ox_mkn_find_done && status.count == 1u);
        CHECK(status.resume == sizeof bytes && status.need_end == 0u);
        CHECK(found[0].offset == at && found[0].size == blob.length);
        CHECK(found[0].record_count == 3u && found[0].byte_order == ox_mkn_order_host);
        CHECK((found[0].checksum_rule & ox_mkn_checksum_byte_sum) != 0u);

        window.length = at + 50u;
        CHECK(ox_mkn_find_blob(finder, &window, 0u, 0u, 0u, found, 2u, &status) == ox_mkn_ok);
        CHECK(status.state == ox_mkn_find_window && status.count == 0u);
        CHECK(status.resume == at);
        CHECK(status.need_end > at + 50u && status.need_end <= at + blob.length);
        resume = status.resume;
        window.data = bytes + resume;
        window.length = (uint32_t)(sizeof bytes - resume);
        memset(found, 0, sizeof found);
        CHECK(ox_mkn_find_blob(finder, &window, resume, resume, ox_mkn_find_last, found, 2u,
                               &status) == ox_mkn_ok);
        CHECK(status.state == ox_mkn_find_done && status.count == 1u);
        CHECK(found[0].offset == at && found[0].size == blob.length);
        CHECK(found[0].record_count == 3u);

        /* Told that the stream ends at the blob's end, the finder takes the
         * window reaching it for the last, without the flag; a window past
         * that end is refused. */
        CHECK(ox_mkn_finder_set_stream_end(finder, (uint64_t)at + blob.length) == ox_mkn_ok);
        window.data = bytes;
        window.length = at + blob.length;
        CHECK(ox_mkn_find_blob(finder, &window, 0u, 0u, 0u, found, 2u, &status) == ox_mkn_ok);
        CHECK(status.state == ox_mkn_find_done && status.count == 1u && found[0].offset == at);
        window.length = sizeof bytes;
        CHECK(ox_mkn_find_blob(finder, &window, 0u, 0u, 0u, found, 2u, &status) ==
              ox_mkn_bad_argument);
        CHECK(ox_mkn_finder_set_stream_end(NULL, 0u) == ox_mkn_bad_argument);
        ox_mkn_finder_free(finder);
    }

    /* The dump, with a name table and the key: the scrambled record prints too. */
    CHECK(ox_mkn_print_record(&blob, "typedef enum { GAIN = 7, LEVELS = 5, } ox_mkn_dnid;", NULL,
                              0u, 0u, key) == ox_mkn_ok);
    CHECK(ox_mkn_print_record(NULL, NULL, NULL, 0u, 0u, NULL) == ox_mkn_bad_data);

    CHECK(strcmp(ox_mkn_result_name(ox_mkn_no_room), "ox_mkn_no_room") == 0);

    /* The keyed byte-order conversion on the context's own blob: there and
     * back with the key restores it; without a key the scrambled record is
     * counted. */
    {
        uint32_t others = 99u;
        CHECK(ox_mkn_change_endianness_with_key(&blob, key, &others) == ox_mkn_ok);
        CHECK(others == 0u);
        CHECK(first_word(&blob) == reversed_word(OX_MKN_MAGIC));
        CHECK(ox_mkn_change_endianness_with_key(&blob, key, NULL) == ox_mkn_ok);
        CHECK(ox_mkn_is_valid(&blob, OX_MKN_MAGIC) == 1);
        CHECK(ox_mkn_get_record(&blob, key, &query, back) == ox_mkn_ok);
        CHECK(memcmp(back, levels, sizeof back) == 0);
        CHECK(ox_mkn_change_endianness_with_key(&blob, NULL, &others) == ox_mkn_ok);
        CHECK(others == 1u);
        CHECK(ox_mkn_change_endianness(&blob) == ox_mkn_ok);
    }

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
    check_name_table();
    check_name_warnings();
    return failures == 0 ? 0 : 1;
}
