/* Prints, as one JSON object, the layouts of the header's structs that the
 * npm package reads and fills in the module's memory: sizeof and the
 * offsetof of each field the package names, by its C name.  Built for
 * wasm32 beside the module (same compiler, same flags), so that
 * js/test/abi.test.js can compare the package's WASM32_LAYOUTS with the
 * compiler's. */
#include <stddef.h>
#include <stdio.h>

#include <ox_mkn.h>

/* Writes the JSON straight to stdout as it goes, so the order of calls in main is what makes the
   text well formed. STRUCT opens an inner object, FIELD adds pairs to it and end closes it, and
   main's last printf closes the outer object. The numbers are worked out at compile time from the
   included header; the only state kept between calls is the flag that picks the opening brace or a
   comma. */
static int first_struct = 1;

/* The first call also opens the outer object, printing {"ox_mkn_buffer": {"sizeof": N, while later
   calls start with a comma instead. The inner object is left open, so end must run before the next
   begin. */
static void begin(const char *name, size_t size) {
    printf("%s\"%s\": {\"sizeof\": %zu", first_struct ? "{" : ", ", name, size);
    first_struct = 0;
}
/* The leading comma needs no flag, because begin has already written the sizeof pair. Names go out
   unescaped, which works for C identifiers and dots. */
static void field(const char *name, size_t offset) { printf(", \"%s\": %zu", name, offset); }
static void end(void) { printf("}"); }

/* The # operator turns the argument into text as spelled, so key and measured type cannot drift
   apart. sizeof includes trailing padding, making it the stride in an array too. */
#define STRUCT(type) begin(#type, sizeof(type))
#define FIELD(type, member) field(#member, offsetof(type, member))

int main(void) {
    STRUCT(ox_mkn_buffer);
    FIELD(ox_mkn_buffer, data);
    FIELD(ox_mkn_buffer, length);
    end();
    STRUCT(ox_mkn_format_info);
    FIELD(ox_mkn_format_info, struct_size);
    FIELD(ox_mkn_format_info, element_size);
    FIELD(ox_mkn_format_info, kind);
    FIELD(ox_mkn_format_info, is_signed);
    FIELD(ox_mkn_format_info, fraction_bits);
    FIELD(ox_mkn_format_info, name);
    end();
    STRUCT(ox_mkn_value_report);
    FIELD(ox_mkn_value_report, struct_size);
    FIELD(ox_mkn_value_report, status);
    FIELD(ox_mkn_value_report, index);
    FIELD(ox_mkn_value_report, value_kind);
    FIELD(ox_mkn_value_report, stored);
    end();
    /* With no FIELD the object holds just its sizeof pair, which is still valid JSON. */
    STRUCT(ox_mkn_walk);
    end();
    STRUCT(ox_mkn_record_ref);
    /* A nested member gives one flat key, "header.size", with its offset counted from the start of
       ox_mkn_record_ref, not from header. */
    FIELD(ox_mkn_record_ref, header.size);
    FIELD(ox_mkn_record_ref, header.data_format);
    FIELD(ox_mkn_record_ref, header.key_id);
    FIELD(ox_mkn_record_ref, header.name_id);
    FIELD(ox_mkn_record_ref, payload_offset);
    end();
    STRUCT(ox_mkn_inspection);
    FIELD(ox_mkn_inspection, struct_size);
    FIELD(ox_mkn_inspection, section2_records);
    end();
    STRUCT(ox_mkn_found_blob);
    FIELD(ox_mkn_found_blob, offset);
    FIELD(ox_mkn_found_blob, size);
    FIELD(ox_mkn_found_blob, record_count);
    FIELD(ox_mkn_found_blob, byte_order);
    FIELD(ox_mkn_found_blob, checksum_rule);
    end();
    STRUCT(ox_mkn_find_status);
    FIELD(ox_mkn_find_status, resume);
    FIELD(ox_mkn_find_status, count);
    FIELD(ox_mkn_find_status, state);
    end();
    STRUCT(ox_mkn_enum_entry);
    FIELD(ox_mkn_enum_entry, name);
    FIELD(ox_mkn_enum_entry, value);
    FIELD(ox_mkn_enum_entry, value_in_text);
    FIELD(ox_mkn_enum_entry, name_begin);
    FIELD(ox_mkn_enum_entry, name_end);
    end();
    STRUCT(ox_mkn_name_warning);
    FIELD(ox_mkn_name_warning, kind);
    FIELD(ox_mkn_name_warning, line);
    FIELD(ox_mkn_name_warning, message);
    FIELD(ox_mkn_name_warning, message_length);
    FIELD(ox_mkn_name_warning, related_line);
    end();
    STRUCT(ox_mkn_diff_entry);
    FIELD(ox_mkn_diff_entry, kind);
    FIELD(ox_mkn_diff_entry, field);
    FIELD(ox_mkn_diff_entry, format);
    FIELD(ox_mkn_diff_entry, name_id);
    FIELD(ox_mkn_diff_entry, occurrence);
    FIELD(ox_mkn_diff_entry, before);
    FIELD(ox_mkn_diff_entry, after);
    FIELD(ox_mkn_diff_entry, compared);
    FIELD(ox_mkn_diff_entry, more);
    FIELD(ox_mkn_diff_entry, tail_differs);
    FIELD(ox_mkn_diff_entry, text_differs);
    FIELD(ox_mkn_diff_entry, index);
    FIELD(ox_mkn_diff_entry, value_kind);
    FIELD(ox_mkn_diff_entry, present);
    FIELD(ox_mkn_diff_entry, before_value);
    FIELD(ox_mkn_diff_entry, after_value);
    FIELD(ox_mkn_diff_entry, text);
    FIELD(ox_mkn_diff_entry, text_length);
    FIELD(ox_mkn_diff_entry, filler);
    end();
    STRUCT(ox_mkn_diff_side);
    FIELD(ox_mkn_diff_side, offset);
    FIELD(ox_mkn_diff_side, size);
    FIELD(ox_mkn_diff_side, key_id);
    FIELD(ox_mkn_diff_side, elements);
    end();
    /* Closes the brace that the first begin opened. */
    printf("}\n");
    return 0;
}
