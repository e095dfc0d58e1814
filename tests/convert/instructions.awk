# Reads `objdump -dC` of a 32-bit binary and checks that each set of conversion kernels moves memory
# in its own way. Equal bytes alone would also pass if the sets were aliases of one another.

BEGIN {
    watched_count = split("prefetch prefetchnta movntq sfence femms emms", watched, " ")
}

/^[0-9a-f]+ <.*>:$/ {
    routine = $1
    sub(/^0+/, "", routine)
    name[routine] = $0
    next
}

{ uses[routine, $2] = 1 }
/%mm[0-7]/ { uses_mmx[routine] = 1 }
$2 == "call" || $2 == "jmp" { callees[routine] = callees[routine] " " $3 }

# Follows direct calls only, and only those that stay among the conversion routines.
function reaches(from, instruction,    list, i) {
    if ((from, instruction) in uses)
        return 1
    for (i = split(callees[from], list, " "); i > 0; --i)
        if (list[i] != from && list[i] in name && name[list[i]] ~ /zentra::/ &&
            reaches(list[i], instruction))
            return 1
    return 0
}

function instructions_of(kernel,    i, found) {
    for (i = 1; i <= watched_count; ++i)
        if (reaches(kernel, watched[i]))
            found = found (found ? " " : "") watched[i]
    return found
}

function set_of(symbol) {
    return symbol ~ /memory_3dnow/ ? "3DNow!" : symbol ~ /mmx_memory/ ? "MMX" : "integer SSE"
}

# Walks 2 and 6 are rows_422 and rows_422_half.
function expected_of(symbol) {
    if (set_of(symbol) == "MMX")
        return "emms"
    if (set_of(symbol) == "3DNow!")
        return "prefetch femms emms"
    if (symbol ~ /export_entry<.*row_walk\)[26],/)
        return "prefetchnta emms"
    return "prefetchnta movntq sfence emms"
}

function fail(message) {
    print message
    failed = 1
}

END {
    for (routine in name) {
        symbol = name[routine]
        if (symbol ~ /zentra::convert::(import_kernel|export_entry)</) {
            ++kernels[set_of(symbol)]
            if (instructions_of(routine) != expected_of(symbol))
                fail(symbol " uses \"" instructions_of(routine) "\"")
        } else if (symbol ~ /zentra::.*::(un)?pack_blocks</) {
            ++block_routines
            if (!uses_mmx[routine])
                fail(symbol " uses no MMX register")
        }
    }
    # Nine layouts in three walks come in, ten layouts in seven walks go out.
    for (i = split("MMX,3DNow!,integer SSE", sets, ","); i > 0; --i)
        if (kernels[sets[i]] != 9 * 3 + 10 * 7)
            fail(sets[i] ": found " kernels[sets[i]] + 0 " kernels")
    if (block_routines != 2 * (9 + 10))
        fail("found " block_routines + 0 " block routines")
    exit failed
}
