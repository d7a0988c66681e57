#version 440
// The generalized N-body loop of computeNBodyDynamic.glsl reading the storage buffer only, no
// shared memory: the same addresses, BASE_INDEX + STRIDE * t moving on by 32 words per load,
// for comparison with the shared-memory kernels.

// RECORD, CLOCK_START and CLOCK_END come from the host: in the variants built for it they record
// the words a load reads or count its cycles; otherwise they are empty.

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

// The addresses stay below the shared-memory size, which never exceeds the buffer's 4096 floats.
const uint S = uint(SHARED_MEM_SIZE);
const uint ITERATIONS = 256u;

void main() {
    const uint t = gl_LocalInvocationID.x;
    const float body = data[gl_GlobalInvocationID.x % S];
    const uint step = 32u * gl_NumWorkGroups.y;
    uint p = uint(BASE_INDEX) + uint(STRIDE) * t;
    float acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
    CLOCK_START(clockStart);
    for (uint k = 0u; k < ITERATIONS; ++k) {
        for (uint j = 0u; j < 4u; ++j) {
            RECORD(p % S, true);
            acc0 += data[p % S] * body;
            p += step;
            RECORD(p % S, true);
            acc1 += data[p % S] * body;
            p += step;
            RECORD(p % S, true);
            acc2 += data[p % S] * body;
            p += step;
            RECORD(p % S, true);
            acc3 += data[p % S] * body;
            p += step;
        }
    }
    CLOCK_END(clockStart, ITERATIONS * 16u);
    if (acc0 + acc1 + acc2 + acc3 < 0.0) {
        data[gl_GlobalInvocationID.x % S] = acc0;
    }
}
