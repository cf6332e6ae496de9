/* The names of the demo's records, as the producer's own header declares them. */
typedef enum {
    DEMO_GAIN = 1,          /* s16, section 1 */
    DEMO_OFFSET = 2,        /* s16q16 fixed point, section 1 */
    DEMO_LABEL = 3,         /* characters, section 1 */
    DEMO_TEMPERATURES = 10, /* f32, section 2 */
    DEMO_SERIAL = 11,       /* u32, section 2, scrambled */
} ox_mkn_dnid;
