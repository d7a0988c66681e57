#version 440
// The loop of computeCustomAccess.glsl reading the storage buffer only, no shared memory: the
// same words, INDEX_EXPRESSION % SHARED_MEM_SIZE in every load, for comparison with the
// shared-memory kernel.

// RECORD, CLOCK_START and CLOCK_END come from the host: in the variants built for it they record
// the words a load reads or count its cycles; otherwise they are empty.

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

// The addresses stay below the shared-memory size, which never exceeds the buffer's 4096 floats.
const uint S = uint(SHARED_MEM_SIZE);
const uint ITERATIONS = 256u;

uint customIndex(uint tid, uint x, uint y, uint base, uint stride, uint width) {
    return INDEX_EXPRESSION;
}

void main() {
    const uint t = gl_LocalInvocationID.x;
    const float body = data[gl_GlobalInvocationID.x % S];
    const uint width = WIDTH;
    uint p = customIndex(t, t % width, t / width, uint(BASE_INDEX), uint(STRIDE), width);
    const uint still = gl_NumWorkGroups.y - 1u;
    float acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
    CLOCK_START(clockStart);
    for (uint k = 0u; k < ITERATIONS; ++k) {
        for (uint j = 0u; j < 4u; ++j) {
            RECORD(p % S, true);
            acc0 += data[p % S] * body;
            p += still;
            RECORD(p % S, true);
            acc1 += data[p % S] * body;
            p += still;
            RECORD(p % S, true);
            acc2 += data[p % S] * body;
            p += still;
            RECORD(p % S, true);
            acc3 += data[p % S] * body;
            p += still;
        }
    }
    CLOCK_END(clockStart, ITERATIONS * 16u);
    if (acc0 + acc1 + acc2 + acc3 < 0.0) {
        data[gl_GlobalInvocationID.x % S] = acc0;
    }
}
