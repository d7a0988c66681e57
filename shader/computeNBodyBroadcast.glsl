#version 440
// N-body style accumulation from shared memory with the broadcast access: every thread of the
// group reads the same word at each load, which the hardware serves to all of them at once, so
// there is no bank conflict although all threads use one bank. Otherwise the twin of
// computeNBodyDynamic.glsl.

// RECORD, CLOCK_START and CLOCK_END come from the host: in the variants built for it they record
// the words a load reads or count its cycles; otherwise they are empty.

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

shared float values[SHARED_MEM_SIZE];

const uint S = uint(SHARED_MEM_SIZE);
const uint L = uint(LOCAL_SIZE);
const uint ITERATIONS = 256u;

void main() {
    const uint t = gl_LocalInvocationID.x;
    for (uint i = t; i < S; i += L) {
        values[i] = data[i];
    }
    barrier();

    const float body = data[gl_GlobalInvocationID.x % S];
    // 32 at run time, so the compiler cannot merge loads of one address.
    const uint step = 32u * gl_NumWorkGroups.y;
    uint p = 0u;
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
    if (acc0 + acc1 + acc2 + acc3 < 0.0) {
        data[gl_GlobalInvocationID.x % S] = acc0;
    }
}
