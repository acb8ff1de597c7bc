// A library that loads but has no application entry point.
extern "C" __attribute__((visibility("default"))) int quirn_not_the_entry() {
    return 0;
}
