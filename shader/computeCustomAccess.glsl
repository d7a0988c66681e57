#version 440
// Shared-memory reads at the index the user typed: thread t reads the word
// customIndex(t) % SHARED_MEM_SIZE (INDEX_EXPRESSION with tid = t, x = t % WIDTH, y = t / WIDTH,
// base = BASE_INDEX and stride = STRIDE) in every one of its loads, so that every load has the
// degree of the first. The loop is the N-body kernels'.

// INDEX_EXPRESSION is the host's canonical print of a parsed expression: fully parenthesised,
// unsigned literals, only the names above. customIndex, the data buffer, S and L, FILL_SHARED and
// LOAD_LOOP come from the host.

layout(local_size_x = LOCAL_SIZE) in;

shared float values[SHARED_MEM_SIZE];

void main() {
    FILL_SHARED(values);
    // The step is 0 at run time (the dispatch is n x 1 x 1): the compiler cannot see that every
    // load reads the same word, and so cannot merge them.
    LOAD_LOOP(values, customIndex(gl_LocalInvocationID.x), gl_NumWorkGroups.y - 1u);
}
