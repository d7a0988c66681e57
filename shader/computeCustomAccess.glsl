#version 440
// Shared-memory reads at the index the user typed: thread t reads the word
// INDEX_EXPRESSION % SHARED_MEM_SIZE, with tid = t, x = t % WIDTH, y = t / WIDTH, base =
// BASE_INDEX and stride = STRIDE, in every one of its loads, so that every load has the degree
// of the first. The loop is the N-body kernels': 256 iterations of 16 loads.

// INDEX_EXPRESSION is the host's canonical print of a parsed expression: fully parenthesised,
// unsigned literals, only the names below. RECORD, CLOCK_START and CLOCK_END come from the host:
// in the variants built for it they record the words a load reads or count its cycles; otherwise
// they are empty.

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

shared float values[SHARED_MEM_SIZE];

const uint S = uint(SHARED_MEM_SIZE);
const uint L = uint(LOCAL_SIZE);
const uint ITERATIONS = 256u;

// Unsigned throughout, so every operation wraps modulo 2^32 as the host's model does.
uint customIndex(uint tid, uint x, uint y, uint base, uint stride, uint width) {
    return INDEX_EXPRESSION;
}

void main() {
    const uint t = gl_LocalInvocationID.x;
    for (uint i = t; i < S; i += L) {
        values[i] = data[i];
    }
    barrier();

    const float body = data[gl_GlobalInvocationID.x % S];
    const uint width = WIDTH;
    uint p = customIndex(t, t % width, t / width, uint(BASE_INDEX), uint(STRIDE), width);
    // 0 at run time (the dispatch is n x 1 x 1): the compiler cannot see that every load reads
    // the same word, and so cannot merge them.
    const uint still = gl_NumWorkGroups.y - 1u;
    float acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
    CLOCK_START(clockStart);
    for (uint k = 0u; k < ITERATIONS; ++k) {
        for (uint j = 0u; j < 4u; ++j) {
            RECORD(p % S, true);
            acc0 += values[p % S] * body;
            p += still;
            RECORD(p % S, true);
            acc1 += values[p % S] * body;
            p += still;
            RECORD(p % S, true);
            acc2 += values[p % S] * body;
            p += still;
            RECORD(p % S, true);
            acc3 += values[p % S] * body;
            p += still;
        }
    }
    CLOCK_END(clockStart, ITERATIONS * 16u);
    // Every input is non-negative, so this never writes; the compiler cannot know that.
    if (acc0 + acc1 + acc2 + acc3 < 0.0) {
        data[gl_GlobalInvocationID.x % S] = acc0;
    }
}
