#version 440
// N-body style accumulation from shared memory with the broadcast access: every thread of the
// group reads the same word at each load, which the hardware serves to all of them at once, so
// there is no bank conflict although all threads use one bank. Otherwise the twin of
// computeNBodyDynamic.glsl.

#ifdef SHADER_CLOCK
// The cycle-counting variant: lane 0 of work group 0 reads the shader clock around the load loop
// and writes the cycles (low and high word) and the number of loads it timed.
#extension GL_ARB_shader_clock : require
layout(std430, binding = 2) buffer Cycles {
    uint cycles[3];
};
#endif

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

#ifdef RECORD_ADDRESSES
// The recording variant: lanes 0..31 of work group 0 write the word index of their first load(s)
// to recorded[2 * lane] and recorded[2 * lane + 1]; the host checks them against its model.
layout(std430, binding = 1) buffer Recorded {
    uint recorded[];
};
#define RECORD(load, index, first) if ((first) && gl_WorkGroupID.x == 0u && gl_LocalInvocationID.x < 32u) { recorded[2u * gl_LocalInvocationID.x + (load)] = (index); }
#else
#define RECORD(load, index, first)
#endif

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
#ifdef SHADER_CLOCK
    const uvec2 clockStart = clock2x32ARB();
#endif
    for (uint k = 0u; k < ITERATIONS; ++k) {
        for (uint j = 0u; j < 4u; ++j) {
            RECORD(0u, p % S, k == 0u && j == 0u);
            acc0 += values[p % S] * body;
            p += step;
            acc1 += values[p % S] * body;
            p += step;
            acc2 += values[p % S] * body;
            p += step;
            acc3 += values[p % S] * body;
            p += step;
        }
    }
#ifdef SHADER_CLOCK
    const uvec2 clockEnd = clock2x32ARB();
    if (gl_WorkGroupID.x == 0u && gl_LocalInvocationID.x == 0u) {
        cycles[0] = clockEnd.x - clockStart.x;
        cycles[1] = clockEnd.y - clockStart.y - (clockEnd.x < clockStart.x ? 1u : 0u);
        cycles[2] = ITERATIONS * 16u;
    }
#endif
    if (acc0 + acc1 + acc2 + acc3 < 0.0) {
        data[gl_GlobalInvocationID.x % S] = acc0;
    }
}
