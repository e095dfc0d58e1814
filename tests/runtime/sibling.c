/* Returns twice its argument; the sibling_library test looks it up by this name. */
int sibling_double(int value) {
    return 2 * value;
}
