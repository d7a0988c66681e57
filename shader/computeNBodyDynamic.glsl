#version 440
// N-body style accumulation from shared memory with the generalized access
// shared[baseIndex + s * threadIdx]: thread t starts at BASE_INDEX + STRIDE * t and moves on by
// 32 words per load, taken modulo the shared size. Where the shared size is a multiple of the bank
// count every load keeps the bank of the first; otherwise the wrap moves threads to other banks
// and later loads may conflict otherwise than the first. The host's model follows every load.

// RECORD, CLOCK_START and CLOCK_END come from the host: in the variants built for it they record
// the words a load reads or count its cycles; otherwise they are empty.

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

shared float values[SHARED_MEM_SIZE];

const uint S = uint(SHARED_MEM_SIZE);
const uint L = uint(LOCAL_SIZE);
// Loads per thread: ITERATIONS times 16.
const uint ITERATIONS = 256u;

void main() {
    const uint t = gl_LocalInvocationID.x;
    for (uint i = t; i < S; i += L) {
        values[i] = data[i];
    }
    barrier();

    const float body = data[gl_GlobalInvocationID.x % S];
    // 32 at run time (the dispatch is n x 1 x 1): the compiler cannot see that two loads hit
    // one address, even when the array is so small that they do, and so cannot merge them.
    const uint step = 32u * gl_NumWorkGroups.y;
    // Unsigned arithmetic wraps, so the index stays defined for any base and stride.
    uint p = uint(BASE_INDEX) + uint(STRIDE) * t;
    float acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
    CLOCK_START(clockStart);
    for (uint k = 0u; k < ITERATIONS; ++k) {
        for (uint j = 0u; j < 4u; ++j) {
            RECORD(p % S, true);
            acc0 += values[p % S] * body;
            p += step;
            RECORD(p % S, true);
            acc1 += values[p % S] * body;
            p += step;
            RECORD(p % S, true);
            acc2 += values[p % S] * body;
            p += step;
            RECORD(p % S, true);
            acc3 += values[p % S] * body;
            p += step;
        }
    }
    CLOCK_END(clockStart, ITERATIONS * 16u);
    // Every input is non-negative, so this never writes; the compiler cannot know that.
    if (acc0 + acc1 + acc2 + acc3 < 0.0) {
        data[gl_GlobalInvocationID.x % S] = acc0;
    }
}
